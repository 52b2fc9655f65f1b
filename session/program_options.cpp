/*
 * Turns command-line words into ProgramOptions, one option per call, then settles the set as a
 * whole. TakeSessionOption tries the backend rows first, then --delay, then the file options; an
 * untaken result means the word is left to the caller. CheckSessionOptions must follow the last
 * option, because only then are the backend's name and values copied into the session.
 */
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

TakenOption TakeBackendOption(const std::vector<std::string>& args, std::size_t& i,
                              ProgramOptions& options) {
  const std::string& arg = args[i];
  const BackendKind* kind = nullptr;
  // The lookup uses the text before '=', so "--ftdi=DESC" is found as "--ftdi"; without '=' the
  // whole word is used.
  const BackendOption* option = FindBackendOption(arg.substr(0, arg.find('=')), &kind);
  if (!option) return {};
  const std::string flag(option->flag);
  std::string value;
  switch (option->value) {
    case OptionValue::None:
      // A switch with "=VALUE" attached is reported as not taken, not as a bad value.
      if (arg != flag) return {};
      break;
    case OptionValue::Optional:
      // --flag=VALUE, or a following word the option recognises as its value.
      if (arg != flag) {
        value = arg.substr(flag.size() + 1);
      } else if (i + 1 < args.size() && option->takes_next && option->takes_next(args[i + 1])) {
        // `i` moves only when the option claims the next word; otherwise that word stays for the
        // caller's next round and the value stays empty.
        value = args[++i];
      }
      break;
    case OptionValue::Required:
      if (TakenOption taken = TakeOptionValue(args, i, flag, value); taken.Failed()) return taken;
      break;
  }
  // Values are checked here even when an optional one was left out, so the row's check sees an
  // empty string then. A refused option never reaches `options.backend`.
  if (option->value != OptionValue::None) {
    if (Failure problem = CheckBackendValue(*option, value); problem.Failed())
      return TakenOption::Refused(std::move(problem));
  }
  options.backend.push_back({kind, option, value});
  return TakenOption::Yes();
}

}  // namespace

TakenOption TakeOptionValue(const std::vector<std::string>& args, std::size_t& i,
                            std::string_view name, std::string& value) {
  const std::string& arg = args[i];
  // The '=' must stand right after the name, so "--delayed=5" is not read as "--delay". The size
  // test comes first to keep the index in range.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return TakenOption::Yes();
  }
  if (arg != name) return {};
  if (i + 1 >= args.size())
    return TakenOption::Refused(BadInput(std::string(name) + " needs a value"));
  value = args[++i];
  return TakenOption::Yes();
}

TakenOption TakeSessionOption(const std::vector<std::string>& args, std::size_t& i,
                              ProgramOptions& options) {
  if (TakenOption taken = TakeBackendOption(args, i, options); taken.taken) return taken;
  std::string text;
  if (TakenOption taken = TakeOptionValue(args, i, "--delay", text); taken.taken) {
    if (taken.Failed()) return taken;
    // Five digits at most keep std::stol from throwing on overflow. "99999" passes here and fails
    // the range test below; "12x" or an empty text becomes 0 and fails there too.
    const bool digits = !text.empty() && text.size() <= 5 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const long n = digits ? std::stol(text) : 0;
    if (n < 1 || n > SPIDelay)
      return TakenOption::Refused(
          BadInput("--delay " + QuotedLine(text) + " must be a number from 1 to 32767"));
    options.session.delay = static_cast<std::int16_t>(n);
    return taken;
  }
  for (const auto& option : kValueOptions) {
    std::string& into = options.session.*option.field;
    // The value goes straight into the session's field, so a repeated option replaces the earlier
    // one.
    TakenOption taken = TakeOptionValue(args, i, option.name, into);
    if (!taken.taken) continue;
    if (!taken.Failed() && into.empty())
      return TakenOption::Refused(
          BadInput(std::string(option.name) + " needs a value, not an empty one"));
    return taken;
  }
  return {};
}

Failure CheckSessionOptions(ProgramOptions& options) {
  const BackendChoice choice = ChooseBackend(options.backend);
  if (choice.Failed()) return choice;
  SessionOptions& s = options.session;
  s.backend_name = choice.name;
  s.backend_values = choice.values;
  if (!s.trace_path.empty() && !s.vcd_path.empty()) {
    std::error_code ec;
    // With `ec`, a path that does not exist yet gives false instead of an exception, leaving just
    // the text comparison to decide.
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
