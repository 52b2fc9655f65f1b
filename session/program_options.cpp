#include "session/program_options.h"

#include <filesystem>

#include "device/text_file.h"

namespace qv {
namespace {

struct ValueOption {
  const char* name;
  std::string SessionOptions::*field;
};
constexpr ValueOption kValueOptions[] = {
    {"--trace", &SessionOptions::trace_path},
    {"--vcd", &SessionOptions::vcd_path},
};

OptionTaken TakeBackendOption(const std::vector<std::string>& args, std::size_t& i,
                              ProgramOptions& options, std::string& error) {
  const std::string& arg = args[i];
  const BackendKind* kind = nullptr;
  const BackendOption* option = FindBackendOption(arg.substr(0, arg.find('=')), &kind);
  if (!option) return OptionTaken::No;
  const std::string flag(option->flag);
  std::string value;
  switch (option->value) {
    case OptionValue::None:
      if (arg != flag) return OptionTaken::No;
      break;
    case OptionValue::Optional:
      // --flag=VALUE, or a following word the option recognises as its value.
      if (arg != flag) {
        value = arg.substr(flag.size() + 1);
      } else if (i + 1 < args.size() && option->takes_next && option->takes_next(args[i + 1])) {
        value = args[++i];
      }
      break;
    case OptionValue::Required:
      if (TakeOptionValue(args, i, flag, value, error) != OptionTaken::Yes) return OptionTaken::Bad;
      break;
  }
  if (option->value != OptionValue::None) {
    if (const Failure problem = CheckBackendValue(*option, value); problem.Failed()) {
      error = problem.message;
      return OptionTaken::Bad;
    }
  }
  options.backend.push_back({kind, option, value});
  return OptionTaken::Yes;
}

}  // namespace

OptionTaken TakeOptionValue(const std::vector<std::string>& args, std::size_t& i,
                            std::string_view name, std::string& value, std::string& error) {
  const std::string& arg = args[i];
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return OptionTaken::Yes;
  }
  if (arg != name) return OptionTaken::No;
  if (i + 1 >= args.size()) {
    error = std::string(name) + " needs a value";
    return OptionTaken::Bad;
  }
  value = args[++i];
  return OptionTaken::Yes;
}

OptionTaken TakeSessionOption(const std::vector<std::string>& args, std::size_t& i,
                              ProgramOptions& options, std::string& error) {
  if (const OptionTaken taken = TakeBackendOption(args, i, options, error);
      taken != OptionTaken::No)
    return taken;
  std::string text;
  if (const OptionTaken taken = TakeOptionValue(args, i, "--delay", text, error);
      taken != OptionTaken::No) {
    if (taken == OptionTaken::Bad) return taken;
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const long n = digits ? std::stol(text) : 0;
    if (n < 1 || n > SPIDelay) {
      error = "--delay " + QuotedLine(text) + " must be a number from 1 to 32767";
      return OptionTaken::Bad;
    }
    options.session.delay = static_cast<std::int16_t>(n);
    return OptionTaken::Yes;
  }
  for (const auto& option : kValueOptions) {
    std::string& into = options.session.*option.field;
    const OptionTaken taken = TakeOptionValue(args, i, option.name, into, error);
    if (taken == OptionTaken::No) continue;
    if (taken == OptionTaken::Yes && into.empty()) {
      error = std::string(option.name) + " needs a value, not an empty one";
      return OptionTaken::Bad;
    }
    return taken;
  }
  return OptionTaken::No;
}

Failure CheckSessionOptions(ProgramOptions& options) {
  const BackendChoice choice = ChooseBackend(options.backend);
  if (choice.Failed()) return choice;
  SessionOptions& s = options.session;
  s.backend_name = choice.name;
  s.backend_values = choice.values;
  if (!s.trace_path.empty() && !s.vcd_path.empty()) {
    std::error_code ec;
    const bool same =
        s.trace_path == s.vcd_path || std::filesystem::equivalent(s.trace_path, s.vcd_path, ec);
    if (same) return BadInput("--trace and --vcd name the same file (" + s.vcd_path + ")");
  }
  return {};
}

bool TakeCommonFlag(const std::string& arg, bool& help, bool& version, std::int16_t& base,
                    bool* base_given) {
  if (arg == "-h" || arg == "--help") {
    help = true;
  } else if (arg == "-V" || arg == "--version") {
    version = true;
  } else if (arg == "--lpt1" || arg == "--lpt2") {
    base = arg == "--lpt1" ? kLPT1 : kLPT2;
    if (base_given) *base_given = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace qv
