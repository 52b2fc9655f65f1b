// qv4183-server: one board, served to SCPI clients over TCP.

#include <arpa/inet.h>

#include <csignal>
#include <iostream>

#include "remote/net_address.h"
#include "server/board_commands.h"
#include "server/board_service.h"
#include "server/server_options.h"
#include "server/vxi11_door.h"

namespace {

qv::server::BoardServer* running = nullptr;

extern "C" void OnStopSignal(int) {
  if (running) running->Stop();
}

// The VXI-11 door at the address the raw socket listens on; empty when it serves.
std::string StartVxi11(const qv::server::ServerOptions& options, qv::server::BoardServer& server,
                       std::unique_ptr<qv::server::Vxi11Door>& door) {
  using namespace qv::server;
  qv::HostPort where;
  qv::ParseHostPort(options.config.listen, std::nullopt, where);
  Vxi11Config config;
  if (::inet_pton(AF_INET, where.host.c_str(), &config.host) != 1) {
    return "VXI-11 is off: it needs an IPv4 --listen address, not " + where.host;
  }
  config.max_recv = options.config.limits.message_bytes;
  config.connections = options.config.limits.clients;
  config.idle = options.config.limits.idle;
  door = std::make_unique<Vxi11Door>(server, std::cerr, config);
  if (std::string off = door->Start(); !off.empty()) {
    door.reset();
    return off;
  }
  server.AddDoor(*door);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv::server;
  ServerOptions options;
  if (const std::string error = ParseServerOptions({argv + 1, argv + argc}, options);
      !error.empty()) {
    std::cerr << "qv4183-server: " << error << "\nusage: qv4183-server [OPTIONS] (see --help)\n";
    return 2;
  }
  if (options.help) {
    std::cout << ServerHelp();
    return std::cout.flush() ? 0 : 1;
  }
  if (options.version) {
    std::cout << "qv4183-server " << QV_VERSION << "\n";
    return std::cout.flush() ? 0 : 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<BoardService> board;
  try {
    board = std::make_unique<BoardService>(options.session, options.base);
  } catch (const std::exception& e) {
    std::cerr << "qv4183-server: " << e.what() << "\n";
    return 1;
  }
  if (const std::string error = board->Open(); !error.empty()) {
    std::cerr << "qv4183-server: " << error << "\n";
    return 1;
  }
  BoardServer server(options.config, std::cerr,
                     [&board](BoardServer& s) { return BoardCommands(s, *board); });
  server.OnMessage([&board](ClientInfo* client) {
    board->CaptureInto(client && client->capture ? &client->operations : nullptr);
  });
  if (const std::string error = server.Listen(); !error.empty()) {
    std::cerr << "qv4183-server: " << error << "\n";
    return 1;
  }
  std::unique_ptr<Vxi11Door> vxi11;
  if (options.vxi11) {
    // Without it the other doors still serve: the line says why.
    if (const std::string off = StartVxi11(options, server, vxi11); !off.empty()) {
      std::cerr << "qv4183-server: " << off << std::endl;
    }
  }
  std::cerr << "qv4183-server: serving " << board->Session().Describe() << std::endl;
  running = &server;
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);
  server.Run();
  running = nullptr;
  std::cerr << "qv4183-server: stopped" << std::endl;
  if (const std::string closing = board->Close(); !closing.empty()) {
    std::cerr << "qv4183-server: " << closing << "\n";
    return 1;
  }
  return 0;
}
