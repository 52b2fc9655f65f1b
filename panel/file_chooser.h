#pragma once
// Every file dialog of the panel behind one seam, so tests choose files
// without a modal dialog. Each kind of dialog remembers the folder it last
// chose in.

#include <QString>
#include <QWidget>
#include <optional>

namespace qv::panel {

class PanelSettings;

struct FileRequest {
  enum class Mode {
    Open,       // an existing file
    Save,       // a file to write, with the usual overwrite question
    OpenOrNew,  // the SMEM dialog: the file-open form that also takes a name that does not exist
                // yet
  };
  Mode mode = Mode::Open;
  QString dialog;  // which dialog ("smem", "configuration", ...): the key of its last folder
  QString title;
  QString filter;  // as QFileDialog takes it; empty for every file
  QString preset;  // the name offered
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The full path chosen, or nullopt when the dialog was cancelled.
  virtual std::optional<QString> Choose(QWidget* parent, const FileRequest& request) = 0;
};

class DialogFileChooser : public FileChooser {
 public:
  // `settings` (may be null) keeps each dialog's last folder.
  explicit DialogFileChooser(PanelSettings* settings = nullptr) : settings_(settings) {}
  std::optional<QString> Choose(QWidget* parent, const FileRequest& request) override;

 private:
  PanelSettings* settings_;
};

}  // namespace qv::panel
