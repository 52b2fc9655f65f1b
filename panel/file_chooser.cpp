#include "panel/file_chooser.h"

#include <QFileDialog>

namespace qv::panel {

std::optional<QString> DialogFileChooser::Choose(const QString& preset_name) {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(preset_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

}  // namespace qv::panel
