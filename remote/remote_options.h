#pragma once
// --remote HOST[:PORT], --secret-file FILE and --timeout S, as qv4183ctl
// and the panel take them. The secret comes from a file only, never from the command
// line, where other users could read it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote_board.h"
#include "session/program_options.h"

namespace qv {

struct RemoteChoice {
  std::optional<RemoteOptions> remote;
  std::string secret_file;
  std::optional<std::chrono::milliseconds> timeout;
};

// Seconds for --timeout and timeout=, 0.1 to 86400; empty when all is well.
Failure ParseTimeout(const std::string& text, std::chrono::milliseconds& into);

// Takes --remote, --secret-file or --timeout at args[i] (and its value).
TakenOption TakeRemoteOption(const std::vector<std::string>& args, std::size_t& i,
                             RemoteChoice& choice);
// Takes a shared option (TakeSessionOption) or a remote one at args[i]:
// what qv4183ctl and the panel take alike.
TakenOption TakeClientOption(const std::vector<std::string>& args, std::size_t& i,
                             ProgramOptions& program, RemoteChoice& remote);
// What clashes: a backend option with --remote (the server's own options
// choose its port), --secret-file or --timeout without it. Empty when usable. `base_given`:
// --lpt1 or --lpt2 was given.
Failure CheckRemoteOptions(RemoteChoice& choice, const ProgramOptions& options, bool base_given);

}  // namespace qv
