#pragma once
// qv4183-server's command line: the backend options both other programs
// take, where to listen, the secret, and the limits.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/board_server.h"
#include "session/option_rows.h"
#include "session/port_session.h"
#include "session/program_options.h"

namespace qv::server {

struct ServerOptions {
  ProgramOptions program;
  SessionOptions& session = program.session;
  std::int16_t base = kLPT1;
  ServerConfig config;
  std::string secret_file;
  std::string sim_state;                // --sim-state FILE: the simulated chip kept across runs
  bool vxi11 = false;                   // the VXI-11 door, beside the raw socket
  std::optional<std::uint16_t> http;    // the web pages' port (0: a free one)
  std::string http_host;                // their address; empty: --listen's
  std::string http_cert, http_key;      // TLS for them
  std::vector<std::string> http_names;  // --http-host: more names a request's Host may give
  // DNS-SD: nullopt advertises unless the server listens on loopback only.
  std::optional<bool> advertise;
  std::string service_name;  // empty: the model and host name
  bool help = false, version = false;
};

// Empty when the options are usable, else what is wrong with them (a usage
// error: exit 2).
std::string ParseServerOptions(const std::vector<std::string>& args, ServerOptions& options);

// Reads the secret file named by the options into config.secret: empty when
// none was named or it is usable, else what is wrong with the file (exit 1,
// as for any file the server cannot use).
std::string ReadServerSecret(ServerOptions& options);

// The options the server takes besides the shared ones (its own
// --secret-file and --lpt1/--lpt2 in place of the clients').
std::span<const OptionRow> ServerOwnOptions();
std::string ServerHelp();

}  // namespace qv::server
