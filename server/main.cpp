// qv4183-server: one board, served to SCPI clients over TCP.

#include <csignal>
#include <iostream>

#include "server/board_commands.h"
#include "server/board_service.h"
#include "server/server_options.h"

namespace {

qv::server::BoardServer* running = nullptr;

extern "C" void OnStopSignal(int) {
  if (running) running->Stop();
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
