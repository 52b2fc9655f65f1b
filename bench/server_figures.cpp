// The board server's cost: per query on loopback, what the server adds
// above the action itself; and a whole SMEM save run remotely against the
// same save run locally. Each figure with its target and met or missed.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "remote/remote_board.h"
#include "remote/scpi_connection.h"
#include "server/board_commands.h"
#include "server/board_server.h"
#include "server/board_service.h"
#include "session/command_chain.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qv;

template <typename F>
double Seconds(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* Verdict(bool met) {
  return met ? "met" : "missed";
}

// A server on a simulated board in this process, on 127.0.0.1.
class Served {
 public:
  explicit Served(std::int16_t delay) {
    SessionOptions options;
    options.backend_name = kSimulatedBackend;
    options.delay = delay;
    board_ = std::make_unique<server::BoardService>(options, kLPT1);
    board_->Open();
    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    server_ = std::make_unique<server::BoardServer>(
        config, log_, [this](server::BoardServer& s) { return server::BoardCommands(s, *board_); });
    server_->OnMessage([this](server::ClientInfo* c) {
      board_->CaptureInto(c && c->capture ? &c->operations : nullptr);
    });
    server_->Listen();
    thread_ = std::thread([this] { server_->Run(); });
  }
  ~Served() {
    server_->Stop();
    thread_.join();
  }
  HostPort Where() const {
    const std::string& a = server_->Address();
    return {"127.0.0.1", static_cast<std::uint16_t>(std::stoi(a.substr(a.rfind(':') + 1)))};
  }
  // A client as the front ends have it: the board, and a session of its
  // own that replays the board's actions.
  std::pair<std::unique_ptr<RemoteBoard>, std::unique_ptr<PortSession>> Connect() const {
    RemoteOptions options;
    options.server = Where();
    auto board = std::make_unique<RemoteBoard>(options);
    SessionOptions replay;
    board->Serve(replay);
    auto session = std::make_unique<PortSession>(replay);
    session->Select(kLPT1);
    return {std::move(board), std::move(session)};
  }

 private:
  std::ostringstream log_;
  std::unique_ptr<server::BoardService> board_;
  std::unique_ptr<server::BoardServer> server_;
  std::thread thread_;
};

Invocation Parsed(const std::vector<std::string>& words) {
  ParsedChain chain = ParseCommands(words, 0);
  if (!chain.error.empty() || chain.commands.size() != 1) {
    std::fprintf(stderr, "bad chain: %s\n", chain.error.c_str());
    std::exit(1);
  }
  return chain.commands[0];
}

}  // namespace

int main() {
  std::printf("server figures (%ld cores)\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  const auto timeout = std::chrono::seconds(60);

  // 1. Per query, delay count 1: the action alone, then the same action as
  // a query over loopback.
  {
    Served served(1);
    SessionOptions options;
    options.backend_name = kSimulatedBackend;
    options.delay = 1;
    PortSession local(options);
    local.Select(kLPT1);
    const Invocation read = Parsed({"reg-read", "1f"});
    const ActionIo io{kLPT1, 1, local.Describe(), "bench"};
    const int n = 20000;
    const double action = Seconds([&] {
                            for (int i = 0; i < n; ++i) RunAction(local, read, io);
                          }) /
                          n;
    ScpiConnection connection(served.Where(), timeout);
    for (int i = 0; i < 1000; ++i) connection.Query("REG:VAL? 31", timeout);  // warm up
    const double empty = Seconds([&] {
                           for (int i = 0; i < n; ++i) connection.Query("*OPC?", timeout);
                         }) /
                         n;
    const double query = Seconds([&] {
                           for (int i = 0; i < n; ++i) connection.Query("REG:VAL? 31", timeout);
                         }) /
                         n;
    const double above = (query - action) * 1e6;
    std::printf("reg-read action alone (simulated, delay count 1): %.2f us\n", action * 1e6);
    std::printf("*OPC? round trip on loopback (no action): %.2f us\n", empty * 1e6);
    std::printf(
        "REG:VAL? 31 round trip on loopback: %.2f us; above the action: %.2f us (target < 100 us): "
        "%s\n",
        query * 1e6, above, Verdict(above < 100));
    // The front ends' client: the query with its outcome, errors and port
    // operations, replayed into a session of its own.
    auto [remote, session] = served.Connect();
    const int m = 5000;
    const double through = Seconds([&] {
                             for (int i = 0; i < m; ++i) remote->Run(*session, read, io);
                           }) /
                           m;
    std::printf(
        "reg-read through the remote client (ops returned and replayed): %.2f us; above the "
        "action: "
        "%.2f us (target < 100 us): %s\n",
        through * 1e6, (through - action) * 1e6, Verdict((through - action) * 1e6 < 100));
  }

  // 2. A whole SMEM save at the usual delay count, remote against local.
  {
    Served served(SPIDelay);
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv-server-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Invocation save = Parsed({"smem-save", (dir / "smem.txt").string()});
    SessionOptions options;
    options.backend_name = kSimulatedBackend;
    PortSession local(options);
    local.Select(kLPT1);
    const ActionIo io{kLPT1, SPIDelay, local.Describe(), "bench"};
    auto [remote, session] = served.Connect();
    double local_s = 1e9, remote_s = 1e9;
    for (int i = 0; i < 3; ++i) {
      local_s = std::min(local_s, Seconds([&] { RunAction(local, save, io); }));
      remote_s = std::min(remote_s, Seconds([&] { remote->Run(*session, save, io); }));
    }
    const double ratio = remote_s / local_s;
    std::printf(
        "SMEM save (132 locations, delay count %d): local %.3f s, remote %.3f s; ratio %.4f "
        "(target <= 1.02): %s\n",
        SPIDelay, local_s, remote_s, ratio, Verdict(ratio <= 1.02));
    std::filesystem::remove_all(dir);
  }
  return 0;
}
