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
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "server/web_settings.h"

namespace qv::server {

class RequestWatch;

class GuardedServer : public QTcpServer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // `clock` times the idle connections.
  GuardedServer(const WebLimits& limits, std::optional<QSslConfiguration> tls,
                std::function<void(const std::string&)> log, Clock clock);
  std::size_t Open() const { return open_; }
  // The clock moved (a test's): connections idle for `http_idle` by now
  // are closed. On the server's thread.
  void TimeMoved();

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  const WebLimits& limits_;
  std::optional<QSslConfiguration> tls_;
  std::function<void(const std::string&)> log_;
  Clock clock_;
  std::size_t open_ = 0;
  std::set<RequestWatch*> watches_;
};

// Reads the certificate and key files into a server's TLS configuration:
// an error naming the file and what is wrong with it, or empty.
std::string LoadTls(const std::string& cert_file, const std::string& key_file,
                    QSslConfiguration& into);

}  // namespace qv::server
