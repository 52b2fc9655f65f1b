#include "support/board_server_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "server/board_commands.h"

namespace qv::test {

class TestServer::Sink : public std::stringbuf {
 public:
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  int sync() override {
    std::lock_guard lock(mutex_);
    text_ += str();
    str({});
    return 0;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

server::ServerConfig ConfigWithSecret(const std::string& secret) {
  server::ServerConfig config;
  config.secret = secret;
  return config;
}

void Advance(TestServer& server, ManualClock& clock, std::chrono::milliseconds by) {
  server.TimeMoved();
  server.TimeMoved();
  clock.Advance(by);
  server.TimeMoved();
}

SessionOptions TestServer::SimulatedSession() {
  SessionOptions options;
  options.backend_name = kSimulatedBackend;
  options.delay = 1;
  return options;
}

TestServer::TestServer(server::ServerConfig config, SessionOptions session, const Doors& doors)
    : sink_(std::make_unique<Sink>()) {
  log_ = std::make_unique<std::ostream>(sink_.get());
  board_ = std::make_unique<server::BoardService>(session, kLPT1);
  if (const Failure e = board_->Open(); e.Failed()) throw std::runtime_error(e.message);
  if (config.listen == server::ServerConfig{}.listen) config.listen = "127.0.0.1:0";
  server_ = std::make_unique<server::BoardServer>(
      config, *log_, [this](server::BoardServer& s) { return server::BoardCommands(s, *board_); });
  server_->OnMessage([this](server::ClientInfo* client) {
    board_->CaptureInto(client && client->capture ? &client->operations : nullptr);
  });
  if (const std::string e = server_->Listen(); !e.empty()) throw std::runtime_error(e);
  if (doors) doors_ = doors(*server_, *log_);
  for (auto& door : doors_) server_->AddDoor(*door);
  port_ = static_cast<std::uint16_t>(
      std::stoi(server_->Address().substr(server_->Address().rfind(':') + 1)));
  thread_ = std::thread([this] { server_->Run(); });
}

TestServer::~TestServer() {
  server_->Stop();
  thread_.join();
  doors_.clear();  // closed as the server stopped; before the server they serve
}

std::string TestServer::Log() const {
  return sink_->Text();
}

bool TestServer::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return WaitForCount(text, 1, timeout);
}

std::size_t TestServer::CountInLog(const std::string& text) const {
  const std::string log = Log();
  std::size_t times = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) {
    ++times;
  }
  return times;
}

bool TestServer::WaitForCount(const std::string& text, std::size_t times,
                              std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (CountInLog(text) < times) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

RawClient::RawClient(std::uint16_t port, const char* source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd_);
      throw std::runtime_error(std::string("cannot connect from ") + source);
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to the test server");
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::Reset() {
  const linger now{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd_);
  fd_ = -1;
  eof_ = true;
}

bool RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> RawClient::Line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (eof_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
    } else {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
}

bool RawClient::Closed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) eof_ = true;
  }
  return true;
}

void RawClient::ShutdownWrite() {
  ::shutdown(fd_, SHUT_WR);
}

}  // namespace qv::test
