/*
 * Turns the remote command-line options into a RemoteChoice and checks them against the rest. The
 * Take functions are tried at each argument and only collect, since the options may come in any
 * order. CheckRemoteOptions belongs after the last argument: it refuses clashes and copies the
 * secret file and timeout into the RemoteOptions used to connect.
 */
#include "remote/remote_options.h"

#include <cmath>
#include <cstdlib>

namespace qv {

Failure ParseTimeout(const std::string& text, std::chrono::milliseconds& into) {
  char* end = nullptr;
  const double s = text.empty() || text.size() > 12 ? -1 : std::strtod(text.c_str(), &end);
  // strtod also accepts forms such as "1e3" and "0x10"; the search for other characters refuses
  // them, leaving plain decimals.
  if (text.empty() || *end || !(s >= 0.1 && s <= 86400) ||
      text.find_first_not_of("0123456789.") != std::string::npos) {
    return BadInput("\"" + text + "\" must be seconds from 0.1 to 86400");
  }
  // Rounded to whole milliseconds: "2.5" gives 2500. `into` is written only on success.
  into = std::chrono::milliseconds(std::llround(s * 1000));
  return {};
}

TakenOption TakeRemoteOption(const std::vector<std::string>& args, std::size_t& i,
                             RemoteChoice& choice) {
  for (const std::string name : {"--remote", "--secret-file", "--timeout"}) {
    std::string value;
    TakenOption taken = TakeOptionValue(args, i, name, value);
    // Not this name: try the next. When none fits, the empty result at the end tells the caller
    // that the argument is not a remote option.
    if (!taken.taken) continue;
    if (taken.Failed()) return taken;
    if (value.empty())
      return TakenOption::Refused(BadInput(name + " needs a value, not an empty one"));
    if (name == "--secret-file") {
      choice.secret_file = value;
      return taken;
    }
    if (name == "--timeout") {
      std::chrono::milliseconds timeout{};
      if (const Failure e = ParseTimeout(value, timeout); e.Failed())
        return TakenOption::Refused(BadInput("--timeout " + e.message));
      choice.timeout = timeout;
      return taken;
    }
    RemoteOptions remote;
    if (const Failure e = ParseRemote(value, remote); e.Failed())
      return TakenOption::Refused(BadInput("--remote " + e.message));
    // Replaces the result of an earlier --remote as a whole; secret file and timeout are safe from
    // that because they are kept beside it.
    choice.remote = remote;
    return taken;
  }
  return {};
}

TakenOption TakeClientOption(const std::vector<std::string>& args, std::size_t& i,
                             ProgramOptions& program, RemoteChoice& remote) {
  TakenOption taken = TakeSessionOption(args, i, program);
  return taken.taken ? taken : TakeRemoteOption(args, i, remote);
}

Failure CheckRemoteOptions(RemoteChoice& choice, const ProgramOptions& options, bool base_given) {
  if (!choice.remote) {
    if (choice.timeout) return BadInput("--timeout goes with --remote");
    return choice.secret_file.empty() ? Failure() : BadInput("--secret-file goes with --remote");
  }
  if (!options.backend.empty() || options.session.delay != SPIDelay || base_given) {
    std::string flags;
    // The flags come from the backend table, so the message follows it when a backend is added.
    for (const auto& kind : BackendKinds()) {
      for (const auto& option : kind.options) flags += std::string(option.flag) + ", ";
    }
    return BadInput("--remote excludes " + flags +
                    "--delay, --lpt1 and --lpt2: the server's own options choose its port");
  }
  choice.remote->secret_file = choice.secret_file;
  // One --timeout sets both limits, connecting and answering; without it the defaults stay.
  if (choice.timeout)
    choice.remote->connect_timeout = choice.remote->answer_timeout = *choice.timeout;
  return {};
}

}  // namespace qv
