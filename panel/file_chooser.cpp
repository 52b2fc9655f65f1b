/*
 * Runs one modal Qt file dialog for a request and, when settings are present, starts it in the
 * folder stored under the request's dialog key and stores the new folder after a choice.
 */
#include "panel/file_chooser.h"

#include <QFileDialog>
#include <QFileInfo>

#include "panel/panel_settings.h"

namespace qv::panel {

std::optional<QString> DialogFileChooser::Choose(QWidget* parent, const FileRequest& request) {
  QFileDialog dialog(parent, request.title);
  const bool save = request.mode == FileRequest::Mode::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.mode == FileRequest::Mode::Open ? QFileDialog::ExistingFile
                                                             : QFileDialog::AnyFile);
  if (!request.filter.isEmpty()) dialog.setNameFilter(request.filter);
  if (settings_) {
    if (const QString folder = settings_->LastFolder(request.dialog); !folder.isEmpty())
      dialog.setDirectory(folder);
  }
  // Set after the folder, so the offered name is selected in the remembered place.
  if (!request.preset.isEmpty()) dialog.selectFile(request.preset);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  // A cancelled dialog has returned by now, so it leaves the stored folder alone.
  if (settings_) settings_->SetLastFolder(request.dialog, QFileInfo(chosen).absolutePath());
  return chosen;
}

}  // namespace qv::panel
