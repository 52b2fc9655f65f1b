/*
 * Looks through the compiled-in panel tree once, on the first lookup, and keeps each file it could
 * open, body and MIME type, in a map that later lookups share.
 */
#include "server/web_files.h"

#include <QDirIterator>
#include <QFile>

namespace qv::server {

QByteArray MimeOf(const QString& name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
  };
  // The comparison is case-sensitive: "a.js" gets text/javascript, "A.JS" falls through to the
  // default.
  for (const auto& [extension, type] : kTypes) {
    if (name.endsWith(QLatin1String(extension))) return type;
  }
  return "application/octet-stream";
}

const std::map<QString, WebFile>& WebFiles() {
  // Read once from the resource compiled in.
  static const std::map<QString, WebFile> files = [] {
    std::map<QString, WebFile> found;
    QDirIterator it(":/panel", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      // Dropping the leading ':' turns the resource path into the served one: ":/panel/login.html"
      // is kept under "/panel/login.html".
      found[path.mid(1)] = {MimeOf(path), file.readAll()};
    }
    return found;
  }();
  return files;
}

}  // namespace qv::server
