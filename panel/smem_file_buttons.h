#pragma once
// "Save SMEM to File" and "Load File into SMEM" in the right column.

#include <QPushButton>
#include <functional>
#include <memory>

#include "device/smem_file.h"
#include "panel/any_register_panel.h"
#include "panel/file_chooser.h"
#include "panel/panel_context.h"

namespace qv::panel {

class SmemFileButtons : public QObject {
 public:
  SmemFileButtons(QWidget* window, AnyRegisterPanel& progress, PanelContext& context,
                  FileChooser& chooser);

  void cmdSMEM2FILE_Click();
  void cmdFILE2SMEM_Click();
  static constexpr const char* kVerifyOffer = "Verify SMEM against the file";
  // Told the path of each file saved or loaded.
  std::function<void(const QString& path)> onFileUsed;

  QPushButton *cmdSMEM2FILE, *cmdFILE2SMEM;
  FileChooser& CommonDialog1;

 private:
  // The chosen path, or nullopt for a cancel (including the preset confirmed unchanged).
  std::optional<QString> ChooseFile();
  // Runs a transfer of `steps` locations as a long action; true when it ran
  // and went well.
  bool Transfer(QPushButton* button, int steps, const Invocation& transfer);
  // Reads SMEM 1..n back and compares it with the file at `path`.
  void VerifyAgainst(const QString& path);

  AnyRegisterPanel& progress_;
  PanelContext& context_;
};

}  // namespace qv::panel
