// An argument's word to its value and back.

#include <sstream>

#include "device/atomic_file.h"
#include "device/text_file.h"
#include "link/hex_text.h"
#include "session/action_catalogue.h"

namespace qv {
namespace {

// ParsedArgument is a Failure with a value added. Only the Failure part is assigned here, so the
// value stays as default-made and must not be read.
ParsedArgument Refused(std::string message) {
  ParsedArgument refused;
  static_cast<Failure&>(refused) = BadInput(std::move(message));
  return refused;
}

// A number with or without 0x; plain digits are read in `radix`.
ParsedArgument Number(std::string_view what, const std::string& text, int radix, int low,
                      int high) {
  std::string digits = text;
  // The prefix wins over the argument's own radix, so 0x10 is 16 even for a decimal argument. A
  // bare 0x is too short to count as a prefix and is refused below at its x.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    radix = 16;
  }
  long value = 0;
  bool ok = !digits.empty() && digits.size() <= 8;  // eight digits cannot overflow
  for (std::size_t i = 0; ok && i < digits.size(); ++i) {
    const char c = digits[i];
    // 99 is above either radix, so a sign, a space or any other character fails the test below.
    // The value is then spoiled, but the !ok return comes before it is used.
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : 99;
    ok = d < radix;
    value = value * radix + d;
  }
  const std::string name(what);
  if (!ok) {
    return Refused(name + " " + QuotedLine(text) + " is not a " +
                   (radix == 16 ? "hexadecimal" : "decimal") + " number");
  }
  // The range is checked while the value is still a long. Both limits are ints, so the cast in the
  // return cannot lose anything.
  if (value < low || value > high) {
    const bool hex = radix == 16;
    const auto shown = [&](long v) {
      return hex ? HexByte(static_cast<std::uint8_t>(v)) : std::to_string(v);
    };
    return Refused(name + " " + QuotedLine(text) + " is outside " + shown(low) + ".." +
                   shown(high));
  }
  return {{}, static_cast<int>(value)};
}

// The value is an optional because FormatArgument also knows an empty one, which no word can give.
// Only the exact lower-case words match.
ParsedArgument OnOff(std::string_view what, const std::string& text) {
  if (text == "on") return {{}, std::optional<bool>(true)};
  if (text == "off") return {{}, std::optional<bool>(false)};
  return Refused(std::string(what) + " " + QuotedLine(text) + " must be on or off");
}

// "00, 01, 10 or 11"
std::string Alternatives(std::span<const std::string_view> choices, const char* last) {
  // `last` is the whole separator before the final choice: with " or ", three choices give "00, 01
  // or 10", and two give "00 or 01".
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i) text += i + 1 == choices.size() ? last : ", ";
    text += choices[i];
  }
  return text;
}

// The value is the position in `choices`, which FormatArgument turns back into the word. The order
// of the list is therefore part of what a value means.
ParsedArgument Choice(const Argument& argument, const std::string& text) {
  for (std::size_t i = 0; i < argument.choices.size(); ++i) {
    if (text == argument.choices[i]) return {{}, static_cast<int>(i)};
  }
  return Refused(std::string(argument.label) + " " + QuotedLine(text) + " must be " +
                 Alternatives(argument.choices, " or "));
}

// The flags named are set, every other one cleared.
ParsedArgument Flags(const Argument& argument, const std::string& text) {
  // Each flag starts as false, not empty, since an empty one means a flag that is kept. With
  // choices a, b and c, the word a,c gives true, false, true.
  FlagValues values{std::vector<std::optional<bool>>(argument.choices.size(), false), true};
  // none counts only as the whole word; inside a list it is looked up like any other flag.
  if (text == "none") return {{}, values};
  std::istringstream in(text);
  for (std::string flag; std::getline(in, flag, ',');) {
    std::size_t i = 0;
    while (i < argument.choices.size() && argument.choices[i] != flag) ++i;
    if (i == argument.choices.size()) {
      return Refused(std::string(argument.label) + ": unknown flag " + QuotedLine(flag) + " (" +
                     Alternatives(argument.choices, ", ") + ", or none)");
    }
    // Naming a flag twice changes nothing, as it is just set again.
    values.flags[i] = true;
  }
  return {{}, values};
}

}  // namespace

// Turns one word into the value type its kind calls for; FormatArgument goes the other way and
// must be kept in step with it.
ParsedArgument ParseArgument(const Argument& argument, const std::string& word) {
  switch (argument.kind) {
    case ArgKind::Hex: return Number(argument.label, word, 16, argument.low, argument.high);
    case ArgKind::Decimal: return Number(argument.label, word, 10, argument.low, argument.high);
    case ArgKind::OnOff: return OnOff(argument.label, word);
    case ArgKind::Choice: return Choice(argument, word);
    case ArgKind::Flags: return Flags(argument, word);
    case ArgKind::FileToRead:
    case ArgKind::FileToWrite:
      if (const Failure problem = FileNameProblem(word); problem.Failed())
        return Refused(std::string(argument.label) + ": " + problem.message);
      // Only the name has been checked so far. The content stays null until ReadFileArgument reads
      // the file.
      return {{}, FileValue{word, nullptr}};
  }
  return Refused("an argument of no known kind");
}

Failure FileNameProblem(const std::string& path) {
  if (path.empty()) return BadInput("an empty name is no file (- is standard input or output)");
  // C file calls end a name at the first NUL, so such a name would open some other file than the
  // one given.
  if (path.find('\0') != std::string::npos)
    return BadInput("the name " + QuotedLine(path) + " holds a NUL character");
  return {};
}

// The file is read into a fresh object that is attached only on success, so after a failure
// `value` still has what it had before.
Failure ReadFileArgument(const Argument& argument, FileValue& value) {
  auto content = std::make_shared<FileContent>();
  if (Failure refused = ReadFileContent(argument.file, value.path, content->parsed);
      refused.Failed())
    return refused;
  value.content = std::move(content);
  return {};
}

namespace {

// Whether a parsed file is usable; `name` names it in the message.
Failure Usable(const std::variant<SmemParse, RegisterFile>& parsed, const std::string& name) {
  // The variant holds one of two types, so one of these pointers is set and the other is null;
  // `smem` decides which is used from here on.
  const auto* smem = std::get_if<SmemParse>(&parsed);
  const auto* config = std::get_if<RegisterFile>(&parsed);
  if (smem ? !smem->ok : !config->ok) {
    // Only the Failure part of the parse result is copied. The cast gives both sides of the choice
    // that common type.
    Failure failure = smem ? static_cast<const Failure&>(*smem) : *config;
    // A file that does not parse is the input's fault, with no errno behind it.
    if (failure.bad_content) failure.error_number = 0;
    return failure;
  }
  // A file that gives nothing would pass a load or a comparison having done nothing.
  if (smem ? smem->values.empty() : config->settings.empty()) {
    return BadInput(
        smem ? name + " holds no SMEM value: nothing to load or compare. Nothing was sent."
             : name +
                   " holds no register a configuration writes (it is empty, or holds only "
                   "comments and skipped lines): nothing to load or compare. Nothing was sent.");
  }
  return {};
}

}  // namespace

// `parsed` is overwritten even when the result is a failure, so callers must look at the returned
// Failure before using it.
Failure ReadFileContent(FileKind kind, const std::string& path,
                        std::variant<SmemParse, RegisterFile>& parsed) {
  if (kind == FileKind::Smem)
    parsed = ReadSmemFile(path);
  else
    parsed = ReadRegisterFile(path);
  return Usable(parsed, path == "-" ? std::string("standard input") : Quoted(path));
}

// Does for text already in memory what ReadFileContent does for a file. Both end in Usable, so an
// empty configuration is refused in the same way.
Failure ParseFileText(FileKind kind, std::string_view text, const std::string& name,
                      std::variant<SmemParse, RegisterFile>& parsed) {
  if (kind == FileKind::Smem)
    parsed = ParseSmemText(text, Quoted(name));
  else
    parsed = ParseRegisterText(text, Quoted(name));
  return Usable(parsed, Quoted(name));
}

// Gives the word that ParseArgument would take for this value, or nullopt when there is none. The
// value must hold the type that belongs to the argument's kind, as std::get throws on another one.
std::optional<std::string> FormatArgument(const Argument& argument, const ArgValue& value) {
  switch (argument.kind) {
    case ArgKind::Hex:
    case ArgKind::Decimal: {
      const int n = std::get<int>(value);
      // Number would refuse a value outside the limits, so it gets no word here either.
      if (n < argument.low || n > argument.high) return std::nullopt;
      return argument.kind == ArgKind::Hex ? HexByte(static_cast<std::uint8_t>(n))
                                           : std::to_string(n);
    }
    case ArgKind::OnOff: {
      const auto on = std::get<std::optional<bool>>(value);
      if (!on) return std::nullopt;
      return *on ? "on" : "off";
    }
    case ArgKind::Choice: {
      const int i = std::get<int>(value);
      // The sign is tested first, because a negative index would become a huge one in the cast
      // below.
      if (i < 0 || i >= static_cast<int>(argument.choices.size())) return std::nullopt;
      return std::string(argument.choices[static_cast<std::size_t>(i)]);
    }
    case ArgKind::Flags: {
      const auto& flags = std::get<FlagValues>(value);
      // A word always says what happens to every flag, so a value that is not whole, or has
      // another number of flags than the argument, cannot be written.
      if (!flags.whole || flags.flags.size() != argument.choices.size()) return std::nullopt;
      std::string text;
      for (std::size_t i = 0; i < flags.flags.size(); ++i) {
        if (!flags.flags[i])
          return std::nullopt;  // a kept flag: the command line has no word for it
        if (*flags.flags[i]) text += (text.empty() ? "" : ",") + std::string(argument.choices[i]);
      }
      // With no flag set the text is empty, and none is the word Flags reads back as all cleared.
      return text.empty() ? "none" : text;
    }
    case ArgKind::FileToRead:
    case ArgKind::FileToWrite: return std::get<FileValue>(value).path;
  }
  return std::nullopt;
}

// The action's name comes first, then one word per argument in the catalogue's order. A single
// argument without a word makes the whole result nullopt, so no partial command is returned.
// `invocation.action` must not be null.
std::optional<std::vector<std::string>> CanonicalWords(const Invocation& invocation) {
  const Action& action = *invocation.action;
  // The loop below indexes both lists with the same i, so their sizes must agree first.
  if (invocation.args.size() != action.arguments.size()) return std::nullopt;
  std::vector<std::string> words{std::string(action.name)};
  for (std::size_t i = 0; i < action.arguments.size(); ++i) {
    auto word = FormatArgument(action.arguments[i], invocation.args[i]);
    if (!word) return std::nullopt;
    words.push_back(std::move(*word));
  }
  return words;
}

}  // namespace qv
