/*
 * Gives benchmarks three things to time: a simulated board behind a loopback TCP server on its own
 * thread, a bare TCP echo, and an SMEM save run in-process through a local session. The served
 * board listens once constructed, serves between Run() and Stop(), and tells clients its port
 * through Where().
 */
#include "bench/served_board.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "server/board_commands.h"

namespace qv::bench {

ServedBoard::ServedBoard(std::int16_t delay, std::size_t clients) {
  SessionOptions options;
  options.backend_name = kSimulatedBackend;
  options.delay = delay;
  board_ = std::make_unique<server::BoardService>(options, kLPT1);
  board_->Open();
  server::ServerConfig config;
  // Port 0 lets the system pick a free port, so runs side by side don't collide.
  config.listen = "127.0.0.1:0";
  config.limits.clients = clients;
  server_ = std::make_unique<server::BoardServer>(
      config, log_, [this](server::BoardServer& s) { return server::BoardCommands(s, *board_); });
  // A null client, or one without capture set, passes null instead of an operations list.
  server_->OnMessage([this](server::ClientInfo* c) {
    board_->CaptureInto(c && c->capture ? &c->operations : nullptr);
  });
  if (const std::string error = server_->Listen(); !error.empty()) {
    std::fprintf(stderr, "the benchmark's server: %s\n", error.c_str());
    std::exit(1);
  }
}

ServedBoard::~ServedBoard() {
  Stop();
}

// Call Stop() before running again: assigning over a joinable std::thread terminates the program.
void ServedBoard::Run() {
  thread_ = std::thread([this] { server_->Run(); });
}

void ServedBoard::Stop() {
  // Makes a second Stop(), or one without Run(), do nothing; the destructor relies on this.
  if (!thread_.joinable()) return;
  server_->Stop();
  thread_.join();
}

HostPort ServedBoard::Where() const {
  const std::string& a = server_->Address();
  return {"127.0.0.1", static_cast<std::uint16_t>(std::stoi(a.substr(a.rfind(':') + 1)))};
}

Invocation Parsed(const std::vector<std::string>& words) {
  ParsedChain chain = ParseCommands(words, 0);
  if (chain.failure.Failed() || chain.commands.size() != 1) {
    std::fprintf(stderr, "bad chain: %s\n", chain.failure.message.c_str());
    std::exit(1);
  }
  return chain.commands[0];
}

Echo::Echo() {
  thread_ = std::thread([this] {
    const int fd = listener_.Accept();
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    ::close(fd);
  });
}

Echo::~Echo() {
  // Returns only after the peer has closed its connection or recv has failed, so close the client
  // first.
  thread_.join();
}

namespace {

SessionOptions Simulated() {
  SessionOptions options;
  options.backend_name = kSimulatedBackend;
  return options;
}

}  // namespace

LocalSave::LocalSave(const std::string& name)
    : dir_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
      local_(Simulated()) {
  std::filesystem::create_directories(dir_);
  // Parsed once here, so that Run() times the action without the parsing.
  save_ = Parsed({"smem-save", (dir_ / "smem.txt").string()});
  local_.Select(kLPT1);
  io_ = {kLPT1, SPIDelay, local_.Describe(), "bench"};
}

LocalSave::~LocalSave() {
  std::filesystem::remove_all(dir_);
}

void LocalSave::Run() {
  RunAction(local_, save_, io_);
}

}  // namespace qv::bench
