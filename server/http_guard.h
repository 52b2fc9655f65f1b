#pragma once
// The HTTP door's listening socket, in front of Qt's HTTP server: at most
// `connections` at once (more are closed at once), TLS when configured,
// and every request read as it passes so that one with a line and headers
// longer than `header_bytes`, a body longer than `body_bytes`, a chunked
// body, or a connection silent for `idle` ends with an answer that says so
// before the server has buffered it. A WebSocket's opening request ends the
// watch: its frames have the socket's own limits.

#include <QSslConfiguration>
#include <QTcpServer>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "server/web_settings.h"

namespace qv::server {

class GuardedServer : public QTcpServer {
 public:
  GuardedServer(const WebLimits& limits, std::optional<QSslConfiguration> tls,
                std::function<void(const std::string&)> log);
  std::size_t Open() const { return open_; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  const WebLimits& limits_;
  std::optional<QSslConfiguration> tls_;
  std::function<void(const std::string&)> log_;
  std::size_t open_ = 0;
};

// Reads the certificate and key files into a server's TLS configuration:
// an error naming the file and what is wrong with it, or empty.
std::string LoadTls(const std::string& cert_file, const std::string& key_file,
                    QSslConfiguration& into);

}  // namespace qv::server
