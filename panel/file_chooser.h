#pragma once
// The SMEM file dialog behind a seam, so tests choose files without a modal
// dialog. The dialog is the file-open form that also accepts a name that
// does not exist yet (a save needs it).

#include <QString>
#include <QWidget>
#include <optional>

namespace qv::panel {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // The full path chosen, or nullopt when the dialog was cancelled.
  virtual std::optional<QString> Choose(const QString& preset_name) = 0;
};

class DialogFileChooser : public FileChooser {
 public:
  explicit DialogFileChooser(QWidget* parent) : parent_(parent) {}
  std::optional<QString> Choose(const QString& preset_name) override;

 private:
  QWidget* parent_;
};

}  // namespace qv::panel
