/*
 * Builds the help text, the completion data and the manual-page sections of qv4183ctl from shared
 * tables of actions and option rows. The options declared here are joined to the shared ones
 * through ProgramOptionRows wherever options are listed, so help, completion and manual agree.
 * Accepts and ExitNote turn the fields of a row into phrases for both the manual and the help of
 * one command. check is described apart from the actions, so a change to it has to be made in
 * several texts. The functions keep no state and can be called in any order.
 */
#include "cli/ctl_help.h"

#include <algorithm>

#include "link/hex_text.h"
#include "session/action_catalogue.h"
#include "session/command_chain.h"
#include "session/help_text.h"
#include "session/option_rows.h"
#include "session/program_options.h"

namespace qv::ctl {
namespace {

// Has no indent or line end, as Help adds both.
constexpr const char* kCheckLine =
    "check  (alone: the port, and whether a board answers; exit 0, 3 none answering, 1)";
// Already broken into lines: CommandHelp adds it without wrapping. The \n marks decide the lines,
// not the way the literals are split, so an edit has to keep the width by hand.
constexpr const char* kCheckHelp =
    "Alone, without other commands: says what the port layer finds (the device, its permissions, "
    "a\n"
    "printer driver holding it), reads every register to see whether a board answers, and when "
    "one\n"
    "does, writes 0xA5 and 0x5A to RegMemData and reads them back, then restores it.\n"
    "Exit status: 0 a board answers, 3 none answers, 1 the port cannot be used.\n";

// "hexadecimal 00..1F", "on or off"
std::string Accepts(const Argument& argument) {
  // Joins the choices, with `last` before the final one: a, b, c and " or " give "a, b or c", and
  // two choices give "a or b". A single choice gets no separator and an empty list gives an empty
  // text.
  auto list = [&](const char* last) {
    std::string text;
    for (std::size_t i = 0; i < argument.choices.size(); ++i) {
      text += (i == 0                             ? ""
               : i + 1 == argument.choices.size() ? last
                                                  : ", ") +
              std::string(argument.choices[i]);
    }
    return text;
  };
  // The cast keeps eight bits, so the bounds of a hexadecimal argument have to fit in a byte.
  auto hex = [](int n) { return HexByte(static_cast<std::uint8_t>(n)); };
  // There is no default, which lets a compiler that warns about unhandled enumerators point here
  // when a kind is added. The return after the switch covers any other value.
  switch (argument.kind) {
    case ArgKind::Hex: return "hexadecimal " + hex(argument.low) + ".." + hex(argument.high);
    case ArgKind::Decimal:
      return "decimal " + std::to_string(argument.low) + ".." + std::to_string(argument.high);
    case ArgKind::OnOff: return "on or off";
    case ArgKind::Choice: return list(" or ");
    case ArgKind::Flags:
      return "those named, comma-separated, are set and the others cleared; none clears all";
    case ArgKind::FileToRead:
      return "a file to read, checked whole before anything is sent (- standard input)";
    case ArgKind::FileToWrite: return "a file to write, replaced whole (- standard output)";
  }
  return {};
}

std::string Shows(const Action& action) {
  std::string text;
  for (const auto& field : action.results) {
    // A field with neither the text nor the JSON bit is left out, even if it is shown on standard
    // error.
    if (!(field.shown & (kShownText | kShownJson))) continue;
    // The first matching bit decides: text needs no remark, and a field shown in JSON and on
    // standard error is marked with the latter. "--json only" is left for fields with neither of
    // those two.
    const char* where = field.shown & kShownText     ? ""
                        : field.shown & kShownStderr ? " (on standard error)"
                                                     : " (--json only)";
    text += Wrapped("  " + std::string(field.key) + ": " + std::string(field.help) + where, 78,
                    "      ");
  }
  return text;
}

// When the command's own exit status is not 0.
std::string ExitNote(const Action& action) {
  std::string note;
  for (const auto& field : action.results) {
    if (field.kind == ValueKind::SmemDifferences || field.kind == ValueKind::RegisterDifferences) {
      // Assigned, not appended, so several difference fields still give one sentence.
      note = "Exit status 1 when any differs.";
    }
  }
  // Replaces the sentence about differences if there was one, whereas the sentence about files
  // below is added to whatever stands.
  if (action.may_find_nothing) note = "Exit status 1 when nothing matches.";
  if (ReadsFile(action))
    note += (note.empty() ? "" : " ") +
            std::string("A file that does not parse is exit status 2, one that cannot be read 1.");
  return note;
}

// Each row carries two texts: `help` is plain, while `manual` is roff source. The raw strings keep
// its backslashes single and its line breaks as they are; a text may not contain a closing
// parenthesis directly followed by a quote, as that ends the literal.
constexpr OptionRow kOwnOptions[] = {
    {.flag = "--help",
     .alias = "-h",
     .help = "this text",
     .programs = kCtlProgram,
     .manual = "Print the usage and every command."},
    {.flag = "--json",
     .help = "one JSON object per command on standard output",
     .programs = kCtlProgram,
     .manual = R"(Print one JSON object per command; the command that failed has an
\fBerror\fR member saying why. A run that fails before its first command
(an option, the script, a file, the port) prints one object,
{"error":"..."}. Bytes of an argument that are not UTF-8
stand as U+FFFD, so every line is valid JSON.)"},
    {.flag = "--sim-state",
     .metavar = "FILE",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "with --simulate: load the chip from FILE, save it back at the end",
     .programs = kCtlProgram,
     .manual =
         R"(With \fB\-\-simulate\fR: load the simulated chip from \fIFILE\fR and save it back at the end.)"},
    {.flag = "--file",
     .alias = "-f",
     .metavar = "SCRIPT",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "read the commands from SCRIPT",
     .programs = kCtlProgram,
     .manual = R"((also \fB\-f\fISCRIPT\fR and \fB\-\-file=\fISCRIPT\fR)
Read the commands from \fISCRIPT\fR (\fB\-\fR: standard input), one a line, \fB#\fR comments;
at most 1 MiB (see SCRIPTS); one script a run.)"},
};

}  // namespace

std::span<const OptionRow> CtlOwnOptions() {
  // The span points at a constexpr array with static storage, so it stays valid for the whole run
  // and the caller has nothing to free.
  return kOwnOptions;
}

const char* const kUsage =
    "usage: qv4183ctl [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
    "       qv4183ctl [OPTIONS] -f SCRIPT      (one command a line; - is standard input)\n"
    "       qv4183ctl [OPTIONS] check\n";

std::string Help() {
  std::vector<std::string> lines;
  for (const Action* action : Actions()) lines.push_back(HelpLine(*action));
  // Sorts the finished lines, so the list does not depend on the order of the action table. The
  // line for check is added outside the sort and stays first.
  std::sort(lines.begin(), lines.end());
  std::string commands = std::string("  ") + kCheckLine + "\n";
  for (const auto& line : lines) commands += "  " + line + "\n";
  // The conversion to std::string is what makes the + signs work, as two character pointers cannot
  // be added. The line for "help COMMAND" stands after the option rows because help is a word and
  // not an option; its column is aligned by hand.
  return std::string(kUsage) +
         "\nDrives a QV4183 board on a parallel port, one panel action per command;\n"
         "the commands run in order on one port. Default: LPT1 (0x378) through ppdev.\n"
         "Options may stand anywhere before \"--\", which ends them; --opt=VALUE works too.\n\n"
         "Options:\n" +
         OptionsHelp(ProgramOptionRows(kCtlProgram, CtlOwnOptions())) +
         "  help COMMAND        one command's arguments and results (also COMMAND --help)\n\n"
         "Commands (numbers decimal unless marked hex; 0x-prefixed numbers are hex anywhere):\n" +
         commands +
         "\nEvery argument, and every file the commands read, is checked before anything is sent;\n"
         "a file that an earlier command of the same chain writes is read when its turn comes.\n\n"
         "Exit status: 0 done; 2 usage or input error (nothing sent); 1 a port or file error, a "
         "fault\n"
         "met while running (the commands before it were sent), a file that could not be written "
         "or\n"
         "read when its turn came, lost output, or a difference found by a -verify or -load; 3 "
         "check\n"
         "found no board answering.\n";
}

CompletionSource Completion() {
  return {"qv4183ctl",
          ProgramOptionRows(kCtlProgram, CtlOwnOptions()),
          true,
          {{"check", ExtraCommand::Takes::Nothing}, {"help", ExtraCommand::Takes::Command}},
          false};
}

std::string ManualOptions() {
  // In .BI the arguments alternate between bold and italic, so "help" is bold and COMMAND italic.
  // The quotes keep the space in front of COMMAND.
  return OptionsManual(ProgramOptionRows(kCtlProgram, CtlOwnOptions())) +
         ".TP\n.BI help \" COMMAND\"\nPrint one command's arguments, what it prints and whether "
         "it changes the\nchip; \\fICOMMAND\\fR \\fB\\-\\-help\\fR does the same.\n";
}

std::string ManualCommands() {
  std::string page =
      ".TP\n.B check\nAlone: the port's state and whether a board answers (exit 0, 3 when none "
      "answers, 1 on a port error).\n";
  // Follows the order of the action table, unlike Help, which sorts.
  for (const Action* action : Actions()) {
    std::string tag = RoffText(action->name);
    std::string words;
    for (const auto& argument : action->arguments)
      words += (words.empty() ? "" : " ") + std::string(argument.usage);
    // The argument names go into one quoted string, so .BI sets all of them in italic after the
    // bold name: apart from any escaping, reg-write with ADDR and DATA gives .BI reg-write " ADDR
    // DATA". Without arguments .B is enough.
    page += ".TP\n" +
            (words.empty() ? ".B " + tag : ".BI " + tag + " \" " + RoffText(words) + "\"") + "\n";
    // Gathered as plain text and passed through RoffText once at the end. The macros are added to
    // the page outside that call, so they are not treated as text.
    std::string text(action->help);
    text +=
        action->changes_chip ? " It changes the chip." : " It leaves the chip's state as it was.";
    for (const auto& argument : action->arguments)
      text += " " + std::string(argument.usage) + ": " + std::string(argument.help) + "; " +
              Accepts(argument) + ".";
    if (const std::string exits = ExitNote(*action); !exits.empty()) text += " " + exits;
    page += RoffText(text) + "\n";
  }
  return page;
}

namespace {

// A member's JSON form: "a number", "a list of {...}".
std::string JsonForm(const ResultField& field) {
  // Has to agree with the JSON the commands really write, as nothing ties the two together. For
  // register differences the first two words of the field are the member names, so such a row must
  // supply both: "wrote" and "read" give "wrote":N,"read":N after the address and the register.
  switch (field.kind) {
    case ValueKind::Number: return "a number";
    case ValueKind::Flag: return "true or false";
    case ValueKind::Field: return "a string";
    case ValueKind::RegisterDump: return "an object of 32 members, \"00\"..\"1F\", each a number";
    case ValueKind::SmemDifferences: return "a list of {\"location\":N,\"file\":N,\"chip\":N}";
    case ValueKind::RegisterDifferences:
      return "a list of {\"address\":N,\"register\":NAME or null,\"" + std::string(field.words[0]) +
             "\":N,\"" + std::string(field.words[1]) + "\":N}";
    case ValueKind::Notes: return "a list of strings";
  }
  return {};
}

}  // namespace

std::string ManualJsonMembers() {
  // A first pass collects each key once, since several actions may use the same one. The second
  // pass goes through the actions again for each key and gathers their meanings in one entry,
  // separated by semicolons.
  std::vector<std::string> keys;  // in the order the rows first give them
  for (const Action* action : Actions()) {
    for (const auto& field : action->results) {
      if ((field.shown & kShownJson) &&
          std::find(keys.begin(), keys.end(), field.key) == keys.end())
        keys.emplace_back(field.key);
    }
  }
  std::string page;
  for (const auto& key : keys) {
    std::string text;
    for (const Action* action : Actions()) {
      for (const auto& field : action->results) {
        if (!(field.shown & kShownJson) || field.key != key) continue;
        text += (text.empty() ? "" : "; ") + std::string(action->name) + ": " +
                std::string(field.help) + " (" + JsonForm(field) + ")";
      }
    }
    page += ".TP\n.B " + RoffText(key) + "\n" + RoffText(text) + ".\n";
  }
  return page;
}

std::string CommandHelp(const std::string& name) {
  // Answered before the lookup, because check has its own text.
  if (name == "check") return "usage: qv4183ctl [OPTIONS] check\n\n" + std::string(kCheckHelp);
  const Action* action = FindAction(name);
  // An unknown name gives an empty string, which the caller can tell from real help, as that
  // starts with the usage line.
  if (!action) return {};
  std::string text = "usage: qv4183ctl [OPTIONS] " + Usage(*action) + "\n\n";
  text += Wrapped(std::string(action->help) + (action->changes_chip
                                                   ? " It changes the chip."
                                                   : " It leaves the chip's state as it was."));
  if (!action->arguments.empty()) {
    text += "\nArguments:\n";
    for (const auto& argument : action->arguments) {
      text += Wrapped("  " + std::string(argument.usage) + ": " + std::string(argument.help) +
                          "; " + Accepts(argument),
                      78, "      ");
    }
  }
  // The headings for results and exit status appear with their content or not at all, so a command
  // that prints nothing has no empty section.
  if (const std::string shows = Shows(*action); !shows.empty()) text += "\nPrints:\n" + shows;
  if (const std::string exits = ExitNote(*action); !exits.empty()) text += "\n" + Wrapped(exits);
  return text;
}

}  // namespace qv::ctl
