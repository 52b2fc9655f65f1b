#include "panel/panel_settings.h"

#include <QDir>
#include <QFileInfo>

namespace qv::panel {

PanelSettings::PanelSettings() : store_(std::make_unique<QSettings>("qv4183", "qv4183-panel")) {}

PanelSettings::PanelSettings(const QString& path)
    : store_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

QByteArray PanelSettings::Geometry(const QString& window) const {
  return store_->value("windows/" + window).toByteArray();
}

void PanelSettings::SetGeometry(const QString& window, const QByteArray& geometry) {
  store_->setValue("windows/" + window, geometry);
}

QString PanelSettings::LastFolder(const QString& dialog) const {
  const QString folder = store_->value("folders/" + dialog).toString();
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void PanelSettings::SetLastFolder(const QString& dialog, const QString& folder) {
  store_->setValue("folders/" + dialog, folder);
}

QStringList PanelSettings::RecentFiles() const {
  QStringList existing;
  for (const QString& path : store_->value("recent/files").toStringList()) {
    if (QFileInfo(path).isFile()) existing << path;
  }
  return existing;
}

void PanelSettings::AddRecentFile(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList files = store_->value("recent/files").toStringList();
  files.removeAll(absolute);
  files.prepend(absolute);
  while (files.size() > kRecentFiles) files.removeLast();
  store_->setValue("recent/files", files);
}

void PanelSettings::ClearRecentFiles() {
  store_->remove("recent");
}

void PanelSettings::Clear() {
  store_->clear();
}

QString PanelSettings::Sync() {
  store_->sync();
  switch (store_->status()) {
    case QSettings::NoError: return {};
    case QSettings::AccessError: return "cannot write the settings file " + store_->fileName();
    case QSettings::FormatError:
      return "the settings file " + store_->fileName() + " is not in the expected format";
  }
  return {};
}

}  // namespace qv::panel
