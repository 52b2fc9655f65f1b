#pragma once
// The web pages' files: a fixed set compiled into the program (a Qt
// resource made from server/web/files.cmake), looked up by the exact path a
// request names. No path from a request reaches the file system.

#include <QByteArray>
#include <QString>
#include <map>

namespace qv::server {

struct WebFile {
  QByteArray mime;
  QByteArray body;
};

// Every file of the set, by the path it is served at ("/panel/login.html").
const std::map<QString, WebFile>& WebFiles();
// The MIME type of a file name by its extension.
QByteArray MimeOf(const QString& name);

}  // namespace qv::server
