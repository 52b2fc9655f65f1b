/*
 * Turns recorded actions into script text, as qv4183ctl lines or Python statements, and lists what
 * that text would not repeat. ScriptText settles one base for the whole script, writes the head
 * for it, then adds each action's lines in recorded order. ScriptGaps settles the base the same
 * way, so both must get the same actions and fallback base to agree. The functions keep no state
 * between calls: a view can append ActionText piece by piece if it passes the base the head was
 * written for.
 */
#include "session/script_text.h"

#include <cstdio>

#include "link/hex_text.h"
#include "session/command_script.h"
#include "session/script_words.h"

namespace qv {
namespace {

std::string PythonBool(const std::optional<bool>& value) {
  return !value ? "None" : *value ? "True" : "False";
}

// A word as `env -S` splits it back: plain, or in single quotes, where only
// \\ and \' are escapes (outside them '$' and '#' would mean something).
std::string EnvWord(const std::string& word) {
  // The empty word must not count as plain: find_first_not_of gives npos for it too, and unquoted
  // it would vanish from the line instead of arriving as ''.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./:=,+-@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) {
    // So it's becomes 'it\'s' and a\b becomes 'a\\b'; a space needs no more than the quotes around
    // it.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// One comment line; a line break in a name must not end it.
std::string Comment(const std::string& text, const std::string& indent = "") {
  std::string line = indent + "# ";
  for (const char c : text) line += c == '\n' || c == '\r' ? ' ' : c;
  return line + "\n";
}

std::string ActionComment(const RecordedAction& action) {
  return action.note.empty() ? action.source : action.source + " (" + action.note + ")";
}

// The cast keeps the bits of a base above 0x7FFF, which int16_t holds as a negative number.
std::string PortAndAddress(std::int16_t base) {
  return qv::PortName(base) + " " + HexPort(static_cast<std::uint16_t>(base));
}

// The options of qv4183ctl for the header's port.
std::vector<std::string> OptionWords(const ScriptHeader& header, std::int16_t base) {
  // With a remote the base goes unused: neither --lpt2 nor --delay is written, even for an LPT2
  // base or a changed delay.
  if (header.remote.empty()) return PortOptionWords(header.options, base);
  std::vector<std::string> words{"--remote", header.remote};
  if (!header.secret_file.empty()) words.insert(words.end(), {"--secret-file", header.secret_file});
  return words;
}

// The Board's keyword arguments are the backend options' keywords.
std::string PythonBoard(const ScriptHeader& header, std::int16_t base) {
  const SessionOptions& options = header.options;
  std::vector<std::string> kwargs;
  if (!header.remote.empty()) {
    kwargs.push_back("remote=" + PythonString(header.remote));
    if (!header.secret_file.empty())
      kwargs.push_back("secret_file=" + PythonString(header.secret_file));
    return "qv4183.Board(" + kwargs[0] + (kwargs.size() > 1 ? ", " + kwargs[1] : std::string()) +
           ")";
  }
  // PortOptionWords walks the same list, so both script forms name the same backend; the port and
  // delay below mirror its --lpt2 and --delay and must change with them.
  for (const auto& [kind, option, value] : PortBackendOptions(options, base)) {
    const std::string keyword(option->keyword);
    kwargs.push_back(
        keyword + "=" +
        (option->value == OptionValue::None ? std::string("True") : PythonString(value)));
  }
  if (base == kLPT2) kwargs.push_back("port=\"LPT2\"");
  if (options.delay != SPIDelay) kwargs.push_back("delay=" + std::to_string(options.delay));
  std::string text;
  for (const auto& k : kwargs) text += (text.empty() ? "" : ", ") + k;
  return "qv4183.Board(" + text + ")";
}

}  // namespace

std::string ShellWord(const std::string& word) {
  if (!word.empty() &&
      word.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=,+-@%") ==
          std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  // Nothing can be escaped inside a shell's single quotes, so a quote closes the string, adds \'
  // and opens it again: it's becomes 'it'\''s'. EnvWord follows other rules, so the two cannot
  // stand in for each other.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string PythonString(const std::string& text) {
  std::string literal = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative; without the cast it would pass
    // the test for control characters and be escaped.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      literal += '\\';
      literal += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      // A line feed becomes \x0a. Python takes exactly two digits after \x, so a digit that
      // follows in the text is not swallowed.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      literal += escaped;
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

// Walks the row's arguments and the values side by side and stops at the shorter list. Each value
// must hold the type its argument's kind names, or std::get throws. Positional texts are gathered
// apart from keywords, because Python takes no positional argument after a keyword one.
std::string PythonCall(const Invocation& invocation, const std::string& board) {
  const Action& action = *invocation.action;
  std::vector<std::string> positional, keyword;
  for (std::size_t i = 0; i < action.arguments.size() && i < invocation.args.size(); ++i) {
    const Argument& argument = action.arguments[i];
    const ArgValue& value = invocation.args[i];
    std::string text;
    switch (argument.kind) {
      case ArgKind::Hex:
        text = "0x" + HexByte(static_cast<std::uint8_t>(std::get<int>(value)));
        break;
      case ArgKind::Decimal: text = std::to_string(std::get<int>(value)); break;
      case ArgKind::OnOff: text = PythonBool(std::get<std::optional<bool>>(value)); break;
      // The choice must have a word, as the optional is dereferenced as it is; InRange gives no
      // invocation for a value without words.
      case ArgKind::Choice: text = PythonString(*FormatArgument(argument, value)); break;
      case ArgKind::Flags: {
        const auto& flags = std::get<FlagValues>(value).flags;
        for (std::size_t f = 0; f < argument.choices.size() && f < flags.size(); ++f) {
          keyword.push_back(PythonName(argument.choices[f]) + "=" + PythonBool(flags[f]));
        }
        // One flags argument has already become a keyword per flag, so there is no single text
        // left to place after the switch.
        continue;
      }
      case ArgKind::FileToRead:
      case ArgKind::FileToWrite: text = PythonString(std::get<FileValue>(value).path); break;
    }
    if (argument.python == PythonForm::KeywordKept) {
      keyword.push_back(std::string(argument.keyword) + "=" + text);
    } else {
      positional.push_back(text);
    }
  }
  std::string args;
  for (const auto& a : positional) args += (args.empty() ? "" : ", ") + a;
  for (const auto& k : keyword) args += (args.empty() ? "" : ", ") + k;
  return board + "." + PythonName(action.name) + "(" + args + ")";
}

std::string ShebangLine(const std::vector<std::string>& options) {
  // Linux hands everything after env over as one argument, which -S splits again; hence EnvWord
  // for each option.
  std::string line = "#!/usr/bin/env -S qv4183ctl";
  for (const auto& option : options) line += " " + EnvWord(option);
  // -f has to come last: the system adds the script's path after these words, and that path
  // becomes its value.
  return line + " -f";
}

std::int16_t ScriptBase(const std::vector<RecordedAction>& actions, std::int16_t otherwise) {
  // Base 0 marks an action that used no port, so bases 0, LPT2, LPT1 give LPT2.
  for (const auto& action : actions) {
    if (action.base != 0) return action.base;
  }
  return otherwise;
}

std::string ScriptHead(ScriptForm form, const ScriptHeader& header, std::int16_t base) {
  const std::vector<std::string> options = OptionWords(header, base);
  const std::string recorded = "Recorded by " + header.program + " on " + header.port + ".";
  if (form == ScriptForm::Python) {
    // The head ends by opening a with block, so what follows needs four spaces of indent, as
    // ActionText gives it, and at least one statement.
    return "#!/usr/bin/env python3\n" + Comment(recorded) +
           Comment(
               "Runs as it is: python3 FILE (with the qv4183 module installed, or on "
               "PYTHONPATH).") +
           "import qv4183\n\nwith " + PythonBoard(header, base) + " as board:\n";
  }
  std::string run = "qv4183ctl";
  for (const auto& option : options) run += " " + ShellWord(option);
  return ShebangLine(options) + "\n" + Comment(recorded) +
         Comment("Runs as it is (with qv4183ctl on PATH), or: " + run + " -f FILE");
}

std::string ActionText(ScriptForm form, const RecordedAction& action, std::int16_t base) {
  const bool python = form == ScriptForm::Python;
  const std::string indent = python ? "    " : "";
  std::string text = Comment(ActionComment(action), indent);
  // The commands are still written and will run on the script's port; this comment is the reader's
  // sign of it. ActionGaps tests the same condition, so change both together.
  if (action.base != 0 && action.base != base) {
    text += Comment("it ran on " + PortAndAddress(action.base) + "; this script runs on " +
                        PortAndAddress(base) + ", the port chosen at the top",
                    indent);
  }
  for (const auto& command : action.commands) {
    if (python) {
      text += indent + PythonCall(command) + "\n";
      continue;
    }
    // Either step can fail: the command has no words, or no line can hold them. A comment then
    // takes its place and the remaining commands go on. Python statements skip this, as
    // PythonString escapes quotes and line breaks.
    const auto words = CanonicalWords(command);
    const auto line = words ? ScriptLine(*words) : std::nullopt;
    text +=
        line ? *line + "\n" : Comment("not written: a word holds a double quote or a line break");
  }
  return text;
}

std::vector<std::string> ActionGaps(ScriptForm form, const RecordedAction& action,
                                    std::int16_t base) {
  std::vector<std::string> gaps;
  if (!action.replayable) gaps.push_back(ActionComment(action));
  if (action.base != 0 && action.base != base)
    gaps.push_back(action.source + ": it ran on " + PortAndAddress(action.base));
  // These two outcomes are gaps for Python; for qv4183ctl any outcome but Done is one, tested
  // below.
  const bool raises = action.ended == Outcome::FileError || action.ended == Outcome::BadFile;
  if (form == ScriptForm::Python && raises)
    gaps.push_back(action.source + ": it did not end well, and Python raises there");
  if (form != ScriptForm::Ctl) return gaps;
  if (action.ended != Outcome::Done)
    gaps.push_back(action.source + ": it did not end well, and qv4183ctl -f stops there");
  for (const auto& command : action.commands) {
    const auto words = CanonicalWords(command);
    if (!words || !ScriptLine(*words)) {
      gaps.push_back(action.source +
                     ": a word holds a double quote or a line break, which a script cannot hold");
    }
  }
  return gaps;
}

std::string ScriptText(ScriptForm form, const std::vector<RecordedAction>& actions,
                       const ScriptHeader& header) {
  // Settled before the head is written, because the head carries the options that choose the port.
  const std::int16_t base = ScriptBase(actions, header.base);
  std::string text = ScriptHead(form, header, base);
  bool statements = false;
  for (const auto& action : actions) {
    text += ActionText(form, action, base);
    statements = statements || !action.commands.empty();
  }
  // A block of comments alone is no Python.
  if (form == ScriptForm::Python && !statements) text += "    pass\n";
  return text;
}

std::vector<std::string> ScriptGaps(ScriptForm form, const std::vector<RecordedAction>& actions,
                                    std::int16_t base) {
  const std::int16_t runs_on = ScriptBase(actions, base);
  std::vector<std::string> gaps;
  for (const auto& action : actions) {
    // The returned vector lives until the loop ends, so its strings can be moved out.
    for (auto& gap : ActionGaps(form, action, runs_on)) gaps.push_back(std::move(gap));
  }
  return gaps;
}

}  // namespace qv
