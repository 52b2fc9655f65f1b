#pragma once
// "Register Map...": every register with its fields, read one or all,
// write one or what was edited, immediately or on demand, poll, and save,
// load and verify configurations. Opening it sends nothing; every read and
// write runs through the panel's action gate, so it shows in the SPI log,
// the trace and the waveform.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "device/register_config.h"
#include "panel/panel_context.h"

namespace qv::panel {

// How the window asks; tests answer without modal dialogs.
struct RegisterMapPrompts {
  // True to go on (a RegMemCtrl write starts a command).
  std::function<bool(QWidget* parent, const QString& text)> confirm;
  // A configuration file to save to (`save`) or load from; nullopt on cancel.
  std::function<std::optional<QString>(QWidget* parent, bool save)> choose_file;
};
RegisterMapPrompts DialogRegisterMapPrompts();

class RegisterMapWindow : public QWidget {
 public:
  enum Column { kAddress, kName, kValue, kBinary, kFields, kColumns };
  enum class WriteMode { Immediately, OnDemand };

  RegisterMapWindow(PanelContext& context, RegisterMapPrompts prompts, QWidget* owner);

  void ShowBeside(QWidget* owner);

  void cmdRead_Click();
  void cmdReadAll_Click();
  void cmdWrite_Click();
  void cmdWriteModified_Click();
  void cmdSaveConfig_Click();
  void cmdLoadConfig_Click();
  void cmdVerifyConfig_Click();

  void Select(int address);
  int Selected() const { return selected_; }
  // What the window holds for a register: read (or written), edited.
  std::optional<std::uint8_t> Known(int address) const { return entries_[Index(address)].known; }
  std::optional<std::uint8_t> Edited(int address) const { return entries_[Index(address)].edited; }
  bool Modified(int address) const;
  bool Highlighted(int address) const { return entries_[Index(address)].changed; }
  // Sets the value of the selected register as its editors would.
  void EditValue(std::uint8_t value);
  WriteMode Mode() const;
  // The addresses the filter leaves shown, ascending.
  std::vector<int> Shown() const;
  // Runs one poll pass now (the timer does this every 1 or 5 s).
  void PollOnce();
  int PollPasses() const { return poll_passes_; }

  QLineEdit* filter;
  QTableWidget* table;
  QGroupBox* detail;
  QLineEdit* valueEdit;
  QLabel* meaning;
  std::vector<QWidget*> fieldEditors;  // one per field of the selected register
  QPushButton *cmdRead, *cmdReadAll, *cmdWrite, *cmdWriteModified;
  QPushButton *cmdSaveConfig, *cmdLoadConfig, *cmdVerifyConfig;
  QLabel* note;  // what the last action came to
  QComboBox *writeMode, *autoRead;
  QTimer* pollTimer;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Entry {
    std::optional<std::uint8_t> known;   // as last read or written
    std::optional<std::uint8_t> edited;  // changed here since then
    bool changed = false;                // the last read differed from the one before
  };
  static std::size_t Index(int address) { return static_cast<std::size_t>(address & 31); }
  std::optional<std::uint8_t> Shown(int address) const;

  void Take(int address, int read);
  void Wrote(int address, std::uint8_t value);
  bool WriteNow(int address, std::uint8_t value, const QString& label);
  void RefreshRow(int address);
  void RefreshDetail();
  void BuildDetail();
  struct Chosen {
    QString path;
    RegisterFile file;
    Invocation invocation;  // the row with the file read
  };
  std::optional<Chosen> ChooseConfiguration(const QString& title, std::string_view row);
  // The selected register's value as its field editors show it.
  std::uint8_t ValueFromEditors() const;
  void ApplyFilter();
  void SetAutoRead(int index);
  void PollNext();

  PanelContext& context_;
  RegisterMapPrompts prompts_;
  std::array<Entry, 32> entries_{};
  int selected_ = 0;
  bool refreshing_ = false;
  std::vector<int> poll_queue_;
  int poll_passes_ = 0;
};

}  // namespace qv::panel
