#pragma once
// The HTTP door's listening socket, in front of Qt's HTTP server: at most
// `connections` at once and `connections_per_address` from one address
// (more are closed at once), TLS when configured, and every request read
// as it passes so that one with a line and headers longer than
// `header_bytes` or slower than `http_head`, a body longer than
// `body_bytes`, a chunked body, a Host that does not name this server, a
// malformed framing, or a connection silent for `idle` ends with an answer
// that says so before the server has buffered it. A WebSocket's opening
// request is refused here when the hub would refuse it (one answer, no
// upgrade after it); once open, its frames are watched for a client that
// does not mask them.

#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "server/web_hosts.h"
#include "server/web_settings.h"

namespace qv::server {

class RequestWatch;

class GuardedServer : public QTcpServer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Empty when a WebSocket opened with `ask` would be taken, else why not.
  using SocketRefusal = std::function<std::string(const SocketAsk& ask)>;
  // `clock` times the idle connections and the requests' heads.
  GuardedServer(const WebLimits& limits, std::optional<QSslConfiguration> tls,
                std::function<void(const std::string&)> log, Clock clock, WebHosts hosts,
                SocketRefusal refusal);
  // The connections open now.
  std::size_t Open();
  // The clock moved (a test's): connections idle for `http_idle` by now
  // are closed. On the server's thread.
  void TimeMoved();

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  friend class RequestWatch;
  // A connection's place under the limits, from its accept until it ends,
  // whoever ends it: the HTTP server, the WebSocket, the peer.
  struct Place {
    QPointer<QTcpSocket> socket;
    std::string address;
  };
  void Release(std::uint64_t place) { places_.erase(place); }
  // Frees the places of connections that have ended unseen (a socket that
  // another object took over and closed without a word to us).
  void Sweep();

  const WebLimits& limits_;
  std::optional<QSslConfiguration> tls_;
  std::function<void(const std::string&)> log_;
  Clock clock_;
  WebHosts hosts_;
  SocketRefusal refusal_;
  std::map<std::uint64_t, Place> places_;
  std::uint64_t next_place_ = 1;
  std::set<RequestWatch*> watches_;
};

// Reads the certificate and key files into a server's TLS configuration:
// an error naming the file and what is wrong with it, or empty.
std::string LoadTls(const std::string& cert_file, const std::string& key_file,
                    QSslConfiguration& into);

}  // namespace qv::server
