#include "remote/remote_options.h"

namespace qv {

OptionTaken TakeRemoteOption(const std::vector<std::string>& args, std::size_t& i,
                             RemoteChoice& choice, std::string& error) {
  const std::string& arg = args[i];
  for (const std::string name : {"--remote", "--secret-file"}) {
    std::string value;
    if (arg == name) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return OptionTaken::Bad;
      }
      value = args[++i];
    } else if (arg.rfind(name + "=", 0) == 0) {
      value = arg.substr(name.size() + 1);
    } else {
      continue;
    }
    if (value.empty()) {
      error = name + " needs a value, not an empty one";
      return OptionTaken::Bad;
    }
    if (name == "--secret-file") {
      choice.secret_file = value;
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

std::string CheckRemoteOptions(RemoteChoice& choice, const ProgramOptions& options,
                               bool base_given) {
  if (!choice.remote)
    return choice.secret_file.empty() ? std::string() : "--secret-file goes with --remote";
  if (!options.backend.empty() || options.session.delay != SPIDelay || base_given) {
    std::string flags;
    for (const auto& kind : BackendKinds()) {
      for (const auto& option : kind.options) flags += std::string(option.flag) + ", ";
    }
    return "--remote excludes " + flags +
           "--delay, --lpt1 and --lpt2: the server's own options choose its port";
  }
  choice.remote->secret_file = choice.secret_file;
  return {};
}

}  // namespace qv
