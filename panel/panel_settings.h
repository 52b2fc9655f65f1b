#pragma once
// What the panel remembers between runs: the places and sizes of its windows,
// the last folder of each file dialog and the files opened or saved lately.
// Nothing here changes what is sent: the port, the delay, the write mode and
// Auto Read always start as the program's options and the design say.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

namespace qv::panel {

class PanelSettings {
 public:
  static constexpr int kRecentFiles = 8;

  // The user's settings file where Qt keeps it (~/.config/qv4183/qv4183-panel.conf).
  PanelSettings();
  // An INI file of the caller's (tests, a second profile).
  explicit PanelSettings(const QString& path);

  // A window's saved geometry (QWidget::saveGeometry), empty when none.
  QByteArray Geometry(const QString& window) const;
  void SetGeometry(const QString& window, const QByteArray& geometry);
  // The folder a file dialog last chose in; empty when none, or when that
  // folder no longer exists.
  QString LastFolder(const QString& dialog) const;
  void SetLastFolder(const QString& dialog, const QString& folder);
  // Newest first; files that no longer exist are left out.
  QStringList RecentFiles() const;
  void AddRecentFile(const QString& path);
  void ClearRecentFiles();
  // Back to the defaults: everything stored is forgotten.
  void Clear();
  // Writes what changed; empty when that went well, else why not.
  QString Sync();
  QString FileName() const { return store_->fileName(); }

 private:
  std::unique_ptr<QSettings> store_;
};

}  // namespace qv::panel
