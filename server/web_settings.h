#pragma once
// What the web door is told at start: the secret a login needs, TLS, the
// limits, and where the board's journal, port operations and back-off are.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/web_sessions.h"

namespace qv::server {

class BoardJournal;
class OpsFeed;

struct WebLimits {
  std::size_t connections = 64;                  // HTTP connections open at once
  std::size_t connections_per_address = 32;      // of them, from one address
  std::size_t header_bytes = 16 * 1024;          // a request's line and headers
  std::size_t body_bytes = 16 * 1024;            // a request's body (the login form)
  std::size_t sockets = 16;                      // panel WebSockets open at once
  std::size_t frame_bytes = 1024 * 1024 + 4096;  // a file of 1 MiB, and the frame around it
  std::size_t frames_waiting = 256;              // a socket's messages not yet answered
  std::size_t unsent_bytes = 32 * 1024 * 1024;   // a socket that reads nothing is closed
  std::size_t ops_per_second = 2000;             // port operation lines sent to each page
  std::chrono::milliseconds http_idle{std::chrono::seconds(60)};
  std::chrono::milliseconds http_head{std::chrono::seconds(10)};  // a request's line and headers
  SessionRules sessions;
};

// What a WebSocket's opening request said.
struct SocketAsk {
  std::string path, host, origin, cookie;
};

struct WebSettings {
  std::optional<std::string> secret;  // a login is needed when set
  // Host names a request may name besides the address it came in on (and
  // the loopback names on loopback): the machine's, --http-host's.
  std::vector<std::string> hosts;
  std::string cert_file, key_file;        // TLS when both are given
  std::size_t message_bytes = 64 * 1024;  // the server's limit on a program message
  WebLimits limits;
  BoardJournal* journal = nullptr;
  OpsFeed* ops = nullptr;
  // The server's back-off after wrong secrets, shared with every door:
  // when `source` may try again, and a wrong secret from it (its wait).
  std::function<std::chrono::steady_clock::time_point(const std::string& source)> allowed_at;
  std::function<std::chrono::milliseconds(const std::string& source)> failed;
  // What times the sessions, the idle connections and the log's rate: the
  // server's clock (a test's, with HttpDoor::TimeMoved).
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

}  // namespace qv::server
