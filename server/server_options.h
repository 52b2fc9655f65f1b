#pragma once
// qv4183-server's command line: the backend options both other programs
// take, where to listen, the secret, and the limits.

#include <optional>
#include <string>
#include <vector>

#include "server/board_server.h"
#include "session/port_session.h"
#include "session/program_options.h"

namespace qv::server {

struct ServerOptions {
  ProgramOptions program;
  SessionOptions& session = program.session;
  std::int16_t base = kLPT1;
  ServerConfig config;
  std::string secret_file;
  bool vxi11 = false;  // the VXI-11 door, beside the raw socket
  bool help = false, version = false;
};

// Empty when the options are usable, else what is wrong. The secret file
// is read here (config.secret).
std::string ParseServerOptions(const std::vector<std::string>& args, ServerOptions& options);

std::string ServerHelp();

}  // namespace qv::server
