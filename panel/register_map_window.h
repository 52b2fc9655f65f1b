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
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "device/register_config.h"
#include "panel/file_chooser.h"
#include "panel/panel_context.h"
#include "panel/side_window.h"

namespace qv::panel {

// How the window asks; tests answer without modal dialogs.
struct RegisterMapPrompts {
  // True to go on (a RegMemCtrl write starts a command; a file opened from
  // outside is loaded into the chip).
  std::function<bool(QWidget* parent, const QString& text)> confirm;
};
// A question whose Yes writes to the chip: No is the default, so Return
// does not confirm it.
std::unique_ptr<QMessageBox> GuardedQuestion(QWidget* parent, const QString& title,
                                             const QString& text);
RegisterMapPrompts DialogRegisterMapPrompts();

class RegisterMapWindow : public SideWindow {
 public:
  enum Column { kAddress, kName, kValue, kBinary, kFields, kColumns };
  enum class WriteMode { Immediately, OnDemand };

  RegisterMapWindow(PanelContext& context, RegisterMapPrompts prompts, FileChooser& chooser,
                    QWidget* owner);

  void cmdRead_Click();
  void cmdReadAll_Click();
  void cmdWrite_Click();
  void cmdWriteModified_Click();
  void cmdSaveConfig_Click();
  void cmdLoadConfig_Click();
  void cmdVerifyConfig_Click();
  // A configuration named from outside (the command line, Recent Files):
  // loaded after the user agrees; nothing is sent otherwise.
  void OpenConfiguration(const QString& path);
  // Told the path of each configuration saved, loaded or verified.
  std::function<void(const QString& path)> onFileUsed;

  void Select(int address);
  int Selected() const { return selected_; }
  // What the window holds for a register: read (or written), edited.
  std::optional<std::uint8_t> Known(int address) const { return entries_[Index(address)].known; }
  std::optional<std::uint8_t> Edited(int address) const { return entries_[Index(address)].edited; }
  bool Modified(int address) const;
  bool Highlighted(int address) const { return entries_[Index(address)].changed; }
  // What the window knew may no longer be what the board holds: a row run
  // from outside the window changed it in a way the row cannot tell. The
  // row's name, empty when not so.
  QString StaleAfter(int address) const { return entries_[Index(address)].stale_after; }
  // Sets the value of the selected register as its editors would.
  void EditValue(std::uint8_t value);
  WriteMode Mode() const;
  // The addresses the filter leaves shown, ascending.
  std::vector<int> Shown() const;
  // What Read All and Auto Read read: every address but RegMemCtrl, whose
  // every write starts a command and which is only read when asked alone.
  static bool ReadWithTheOthers(int address);
  // Shows what a row run from outside the window (another client of a
  // shared board, a script's line) left in the registers, as the row says
  // (EffectOf; `row` names it): a value read or set, or one marked as maybe changed. An
  // edit not written yet stays, and so does what is being typed.
  void Show(const ChipEffect& effect, const QString& row);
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
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Entry {
    std::optional<std::uint8_t> known;   // as last read or written
    std::optional<std::uint8_t> edited;  // changed here since then
    bool changed = false;                // the last read differed from the one before
    QString stale_after;                 // the row after which `known` was dropped
  };
  static std::size_t Index(int address) { return static_cast<std::size_t>(address & 31); }
  std::optional<std::uint8_t> Shown(int address) const;

  void Take(int address, int read);
  void Wrote(int address, std::uint8_t value);
  bool WriteNow(int address, std::uint8_t value, const QString& label);
  void RefreshRow(int address);
  void RefreshDetail();
  void BuildDetail();
  std::optional<std::pair<QString, RegisterFile>> ChooseConfiguration(const QString& title);
  void Load(const QString& path, const RegisterFile& file);
  // Runs a configuration transfer of `steps` registers as a long action.
  // Runs a configuration row as a long action of `steps` registers.
  std::optional<ActionValues> Transfer(const QString& caption, int steps, const Invocation& row);
  // The selected register's value as its field editors show it.
  std::uint8_t ValueFromEditors() const;
  void ApplyFilter();
  void SetAutoRead(int index);
  void PollNext();

  PanelContext& context_;
  RegisterMapPrompts prompts_;
  FileChooser& chooser_;
  std::array<Entry, 32> entries_{};
  int selected_ = 0;
  bool refreshing_ = false;
  std::vector<int> poll_queue_;
  int poll_passes_ = 0;
};

}  // namespace qv::panel
