#pragma once
// A board server for tests, in this process on a thread of its own: a
// simulated board, listening on 127.0.0.1 at a port the system chose; and a
// raw TCP client that sends bytes as they are and reads what comes back.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/board_server.h"
#include "server/board_service.h"
#include "support/manual_clock.h"

namespace qv::test {

// A server's configuration that asks every client for `secret`. Made out of
// line: GCC 12 under the sanitizers warns (maybe-uninitialized) when a test
// body assigns the optional secret itself.
server::ServerConfig ConfigWithSecret(const std::string& secret);

class TestServer {
 public:
  // The server's other doors, made before it runs with the server's log;
  // they go after it has stopped.
  using Doors = std::function<std::vector<std::unique_ptr<server::Door>>(server::BoardServer&,
                                                                         std::ostream& log)>;
  // Throws std::runtime_error when it cannot listen.
  explicit TestServer(server::ServerConfig config = {}, SessionOptions session = SimulatedSession(),
                      const Doors& doors = {});
  ~TestServer();
  std::uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Every log line so far.
  std::string Log() const;
  // Waits until the log holds `text`; false after `timeout`.
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // How many times the log holds `text` so far.
  std::size_t CountInLog(const std::string& text) const;
  // Waits until the log holds `text` `times` times; false after `timeout`.
  bool WaitForCount(const std::string& text, std::size_t times,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  static SessionOptions SimulatedSession();
  // After the test's clock (ServerConfig::clock) moved.
  void TimeMoved() { server_->TimeMoved(); }
  // Tells the server to stop, without waiting for it.
  void Stop() { server_->Stop(); }

 private:
  class Sink;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<std::ostream> log_;
  std::unique_ptr<server::BoardService> board_;
  std::unique_ptr<server::BoardServer> server_;
  std::vector<std::unique_ptr<server::Door>> doors_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

// Moves the server's clock once its loop (and its doors) have read what the
// clients sent before (each answered once, so accepted): a round that looks
// at the limits begins before the round that reads, so two of them. The log
// then shows what the move closed.
void Advance(TestServer& server, ManualClock& clock, std::chrono::milliseconds by);

class RawClient {
 public:
  // From `source` when given ("127.0.0.2": another loopback address).
  explicit RawClient(std::uint16_t port, const char* source = nullptr);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  // Sends the bytes as they are (add the newline yourself); false once the
  // server has closed.
  bool Send(std::string_view bytes);
  // The next line without its newline; nullopt when none came in time or
  // the connection closed.
  std::optional<std::string> Line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string Query(const std::string& message) {
    return Send(message + "\n") ? Line().value_or("<none>") : "<closed>";
  }
  // Whether the server closes the connection within `timeout`.
  bool Closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void ShutdownWrite();
  // Closes at once with a reset (SO_LINGER 0), as a client that gives up does.
  void Reset();

 private:
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace qv::test
