#include "remote/remote_options.h"

#include <cmath>
#include <cstdlib>

namespace qv {

std::string ParseTimeout(const std::string& text, std::chrono::milliseconds& into) {
  char* end = nullptr;
  const double s = text.empty() || text.size() > 12 ? -1 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end || !(s >= 0.1 && s <= 86400) ||
      text.find_first_not_of("0123456789.") != std::string::npos) {
    return "\"" + text + "\" must be seconds from 0.1 to 86400";
  }
  into = std::chrono::milliseconds(std::llround(s * 1000));
  return {};
}

OptionTaken TakeRemoteOption(const std::vector<std::string>& args, std::size_t& i,
                             RemoteChoice& choice, std::string& error) {
  for (const std::string name : {"--remote", "--secret-file", "--timeout"}) {
    std::string value;
    const OptionTaken taken = TakeOptionValue(args, i, name, value, error);
    if (taken == OptionTaken::No) continue;
    if (taken == OptionTaken::Bad) return taken;
    if (value.empty()) {
      error = name + " needs a value, not an empty one";
      return OptionTaken::Bad;
    }
    if (name == "--secret-file") {
      choice.secret_file = value;
      return OptionTaken::Yes;
    }
    if (name == "--timeout") {
      std::chrono::milliseconds timeout{};
      if (const std::string e = ParseTimeout(value, timeout); !e.empty()) {
        error = "--timeout " + e;
        return OptionTaken::Bad;
      }
      choice.timeout = timeout;
      return OptionTaken::Yes;
    }
    RemoteOptions remote;
    if (const std::string e = ParseRemote(value, remote); !e.empty()) {
      error = "--remote " + e;
      return OptionTaken::Bad;
    }
    choice.remote = remote;
    return OptionTaken::Yes;
  }
  return OptionTaken::No;
}

OptionTaken TakeClientOption(const std::vector<std::string>& args, std::size_t& i,
                             ProgramOptions& program, RemoteChoice& remote, std::string& error) {
  const OptionTaken taken = TakeSessionOption(args, i, program, error);
  return taken != OptionTaken::No ? taken : TakeRemoteOption(args, i, remote, error);
}

std::string CheckRemoteOptions(RemoteChoice& choice, const ProgramOptions& options,
                               bool base_given) {
  if (!choice.remote) {
    if (choice.timeout) return "--timeout goes with --remote";
    return choice.secret_file.empty() ? std::string() : "--secret-file goes with --remote";
  }
  if (!options.backend.empty() || options.session.delay != SPIDelay || base_given) {
    std::string flags;
    for (const auto& kind : BackendKinds()) {
      for (const auto& option : kind.options) flags += std::string(option.flag) + ", ";
    }
    return "--remote excludes " + flags +
           "--delay, --lpt1 and --lpt2: the server's own options choose its port";
  }
  choice.remote->secret_file = choice.secret_file;
  if (choice.timeout)
    choice.remote->connect_timeout = choice.remote->answer_timeout = *choice.timeout;
  return {};
}

}  // namespace qv
