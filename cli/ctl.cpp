/*
 * Carries one qv4183ctl command line from its words to an exit status. ParseOptions fills a
 * CtlOptions; Main() turns the command words or the script into a Commands and refuses clashing
 * outputs before it opens a board. A BoardRunner, local or remote, then runs the commands in
 * order, and the first one that fails ends the loop. Results go to out, messages to err. The
 * simulated chip's state is saved and the session closed after the loop, since faults found there
 * still count in the status.
 */
#include "cli/ctl.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "cli/ctl_help.h"
#include "device/text_file.h"
#include "remote/remote_options.h"
#include "remote/remote_runner.h"
#include "session/action_catalogue.h"
#include "session/command_chain.h"
#include "session/command_script.h"
#include "session/json_text.h"
#include "session/output_files.h"
#include "session/port_session.h"
#include "session/program_options.h"
#include "session/sim_state_file.h"

namespace qv::ctl {
namespace {

// session is a reference into this object's own program, so a setting made through either is seen
// through both. A copy would still refer to the program of the object it was copied from: pass it
// by reference.
struct CtlOptions {
  ProgramOptions program;
  SessionOptions& session = program.session;
  RemoteChoice remote;
  std::int16_t base = kLPT1;
  // Tells a base the user named from the default, which base alone cannot when the user names
  // kLPT1 itself. CheckRemoteOptions needs the difference.
  bool base_given = false;
  bool json = false;
  std::optional<std::string> script;
  std::string sim_state;
  std::vector<std::string> words;
  bool help = false, version = false;
};

// A word as messages show it, shortened and escaped, without quotes.
std::string Unquoted(const std::string& word) {
  // Takes off the first and last character, the quotes QuotedLine puts round the word.
  const std::string quoted = QuotedLine(word);
  return quoted.substr(1, quoted.size() - 2);
}

// Options anywhere before "--"; the rest are command words. Empty when all is well.
std::string ParseOptions(const std::vector<std::string>& args, CtlOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      o.words.insert(o.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
      break;
    }
    // A lone "-" is shorter than two characters and so counts as a command word, which lets a
    // command take it as a file name.
    if (arg.size() < 2 || arg[0] != '-') {
      o.words.push_back(arg);
      continue;
    }
    if (const TakenOption taken = TakeClientOption(args, i, o.program, o.remote); taken.taken) {
      if (taken.Failed()) return taken.message;
      continue;
    }
    std::string path;
    TakenOption taken;
    if (TakeCommonFlag(arg, o.help, o.version, o.base, &o.base_given)) {
      continue;
    } else if (arg == "--json") {
      o.json = true;
    } else if ((arg.size() > 2 && arg[1] == 'f') ||
               (taken = TakeOptionValue(args, i, arg == "-f" ? "-f" : "--file", path)).taken) {
      if (taken.Failed()) return taken.message;
      // For the joined form the test above stops before TakeOptionValue is called, so taken is
      // still unset here: "-frun.txt" gives "run.txt". "-f run.txt" and --file have their path
      // already.
      if (!taken.taken) path = arg.substr(2);  // -fSCRIPT, as getopt takes it
      if (path.empty()) return "-f needs a file name (or - for standard input)";
      if (o.script)
        return "-f is given twice (" + QuotedLine(*o.script) + ", " + QuotedLine(path) +
               "): one script a run";
      o.script = path;
    } else if ((taken = TakeOptionValue(args, i, "--sim-state", o.sim_state)).taken) {
      if (taken.Failed()) return taken.message;
      if (o.sim_state.empty()) return "--sim-state needs a file name";
    } else {
      return "unknown option " + Unquoted(arg);
    }
  }
  // Checks of one option against another wait until all are read, because their order is free:
  // --sim-state may stand before --simulate.
  o.session.device_base = o.base;
  if (const Failure clash = CheckSessionOptions(o.program); clash.Failed()) return clash.message;
  if (const Failure clash = CheckRemoteOptions(o.remote, o.program, o.base_given); clash.Failed())
    return clash.message;
  if (!o.sim_state.empty() && o.session.backend_name != kSimulatedBackend)
    return "--sim-state goes with --simulate";
  if (o.script && !o.words.empty())
    return "commands come from -f or from the command line, not both";
  return {};
}

// The commands of a run, from the command line or a script, one at a time:
// a long script is kept compact and each command made as its turn comes.
struct Commands {
  // at makes command n, for n from 0 to count - 1. The functions Main() puts here refer to its
  // script and parsed variables, so a Commands must not outlive them.
  std::size_t count = 0;
  std::function<Invocation(std::size_t)> at;
};

// Refuses a run whose outputs share a file, or whose save to standard
// output would fall among --json's objects.
std::optional<std::string> CheckOutputs(const CtlOptions& o, const Commands& commands) {
  std::vector<OutputFile> outputs;
  for (const auto& [what, path] : {std::pair{"--trace", o.session.trace_path},
                                   {"--vcd", o.session.vcd_path},
                                   {"--sim-state", o.sim_state}}) {
    if (!path.empty()) outputs.push_back({what, path, true});
  }
  // Each saving command and file once: a script saving one file at every
  // line adds one entry.
  std::set<std::pair<std::string, std::string>> saves;
  std::optional<std::string> on_standard_output;
  for (std::size_t n = 0; n < commands.count; ++n) {
    const Invocation command = commands.at(n);
    for (const OutputFile& saved : SavedFiles({command})) {
      if (saves.insert({saved.what, saved.path}).second) outputs.push_back(saved);
    }
    // Without --json nothing else needs standard output to itself, so the scan is skipped. args[i]
    // is the value for arguments[i]; a "-" to be read from is let through. The first command found
    // is the one named.
    for (std::size_t i = 0; o.json && !on_standard_output && i < command.args.size(); ++i) {
      const auto* file = std::get_if<FileValue>(&command.args[i]);
      if (file && file->path == "-" && command.action->arguments[i].kind == ArgKind::FileToWrite) {
        on_standard_output = std::string(command.action->name) +
                             ": - (standard output) carries --json's objects; name a file";
      }
    }
  }
  // When a run has both faults, the shared file is the one reported.
  if (const Failure clash = CollidingOutputs(outputs); clash.Failed()) return clash.message;
  return on_standard_output;
}

// "the 2 commands before it were sent (reg-write 1f a5, smem-save x.txt)",
// naming at most the first two and the last.
std::string SentBefore(const Commands& commands, std::size_t failed) {
  // The words come from the command made anew by at(), as a script's commands are not kept after
  // their turn.
  auto words = [&](std::size_t i) {
    const Invocation command = commands.at(i);
    std::string text(command.action->name);
    for (const auto& word : command.words) text += " " + Unquoted(word);
    return text;
  };
  std::string list;
  for (std::size_t i = 0; i < failed; ++i) {
    // failed is the index of the failing command and so the number before it. With failed = 5,
    // commands 0 and 1 are named, then "..." goes in and i jumps to 4, the last one sent. With
    // failed = 3 all three are named.
    if (failed > 3 && i == 2) {
      list += ", ...";
      i = failed - 1;
    }
    list += (list.empty() ? "" : ", ") + words(i);
  }
  return (failed == 1 ? std::string("the command before it was sent (")
                      : "the " + std::to_string(failed) + " commands before it were sent (") +
         list + ")";
}

// Runs the check and returns the exit status: 0 when a board answers, 3 when none does, 1 for a
// port error. A RunnerError passes through to Main(), which reports it.
int CheckCommand(BoardRunner& runner, const CtlOptions& o, std::ostream& out) {
  PortSession& session = runner.Session();
  const CheckReport report = runner.Check(o.base);
  const int status = report.verdict == CheckReport::Verdict::Answers   ? 0
                     : report.verdict == CheckReport::Verdict::NoBoard ? 3
                                                                       : 1;
  if (o.json) {
    std::vector<std::string> findings;
    for (const auto& f : report.findings) findings.push_back(JsonString(f));
    const char* verdict = status == 0 ? "answers" : status == 3 ? "no-board" : "port-error";
    out << JsonObject({{"command", JsonString("check")},
                       {"args", "[]"},
                       {"port", JsonString(session.Describe())},
                       {"verdict", JsonString(verdict)},
                       {"findings", JsonArray(findings)}})
        << "\n";
  } else {
    out << session.Describe() << "\n";
    for (const auto& f : report.findings) out << "\n" << f << "\n";
  }
  return status;
}

}  // namespace

// Returns 0 when all went well and 2 for a usage error. Once the commands have run, the first
// nonzero status stands: later faults are still reported but do not replace it.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         PortBackend* backend, const BackendSystems* systems) {
  // With --json, a run that fails before its first command still prints
  // one object: its error. --json counts wherever it stands before "--",
  // even when the options after it do not parse.
  const auto dashes = std::find(args.begin(), args.end(), std::string("--"));
  const bool json = std::find(args.begin(), dashes, std::string("--json")) != dashes;
  auto failed = [&](const std::string& message, int status) {
    err << "qv4183ctl: " << message << "\n";
    if (json) out << JsonObject({{"error", JsonString(message)}}) << "\n" << std::flush;
    return status;
  };
  // Goes through failed(), so --json gets its error object here too; the hint goes to err alone.
  auto usage_error = [&](const std::string& message) {
    failed(message, 2);
    err << "Try 'qv4183ctl --help' for the commands and options.\n";
    return 2;
  };
  CtlOptions o;
  o.session.backend = backend;
  o.session.systems = systems;
  if (const std::string error = ParseOptions(args, o); !error.empty()) return usage_error(error);
  // "help COMMAND", or --help with a command: that command's help.
  const bool help_word = !o.script && !o.words.empty() && o.words[0] == "help";
  if (o.help || help_word) {
    // In "help smem-save" the name is word 1, in "smem-save --help" it is word 0.
    const std::size_t at = help_word ? 1 : 0;
    const std::string name = at < o.words.size() ? o.words[at] : std::string();
    const std::string one = CommandHelp(name);
    // An unknown name is an error only after the word help; with --help it gets the general help
    // instead.
    if (help_word && !name.empty() && one.empty())
      return usage_error("help: no command " + QuotedLine(name));
    out << (one.empty() ? Help() : one);
    return out.flush() ? 0 : 1;
  }
  if (o.version) {
    out << "qv4183ctl " << QV_VERSION << "\n";
    return out.flush() ? 0 : 1;
  }
  // check counts only as the sole word. It leaves commands with a count of 0, so the empty
  // function in it is never called.
  const bool check = !o.script && o.words.size() == 1 && o.words[0] == "check";
  ParsedChain parsed;
  CheckedScript script;
  Commands commands;
  if (o.script) {
    script = CheckScript(*o.script);
    parsed.failure = script.failure;
    commands = {script.Size(), [&](std::size_t n) { return script.Command(n); }};
  } else if (!check) {
    parsed = ParseCommands(o.words, 0);
    commands = {parsed.commands.size(), [&](std::size_t n) { return parsed.commands[n]; }};
  }
  if (parsed.failure.Failed()) {
    // Only a failure of status 2 gets the hint to --help; others keep their own status.
    if (ExitStatus(parsed.failure) == 2) return usage_error(parsed.failure.message);
    return failed(parsed.failure.message, ExitStatus(parsed.failure));
  }
  if (const auto refused = CheckOutputs(o, commands)) return usage_error(*refused);

  std::optional<SimStateFile> state;
  if (!o.sim_state.empty()) {
    // Made before the board is opened, so an unusable state file ends the run with nothing sent.
    state.emplace(o.sim_state,
                  [&](const std::string& note) { err << "qv4183ctl: " << note << std::endl; });
    if (state->Error().Failed()) return failed(state->Error().message, 1);
  }
  // A remote board: the actions run on the server, and this side's session
  // replays what they sent into the trace and waveform.
  std::unique_ptr<BoardRunner> runner;
  try {
    runner = OpenBoardRunner(o.session, o.remote.remote);
  } catch (const std::exception& e) {
    return failed(e.what(), 1);
  }
  PortSession* session = &runner->Session();
  // The result is kept rather than acted on at once: check goes ahead even when the selection
  // failed, while the other commands end the run below.
  const bool selected = session->Select(o.base);
  // Comes before the first command, so that it finds the chip as the state file describes it.
  if (state && state->Loaded() && session->Simulation())
    session->Simulation()->Chip().Restore(*state->Loaded());

  int status = 0;
  std::string reported;  // the fault already said
  if (check) {
    try {
      status = CheckCommand(*runner, o, out);
    } catch (const RunnerError& e) {
      err << "qv4183ctl: check: " << e.what() << "\n";
      if (o.json) {
        out << JsonObject({{"command", JsonString("check")},
                           {"args", "[]"},
                           {"error", JsonString(e.what())}})
            << "\n";
      }
      status = 1;
    }
  } else if (!selected) {
    return failed(session->Error().message, 1);
  } else {
    const ActionIo io{o.base, session->Delay(), session->Describe(),
                      std::string("qv4183ctl ") + QV_VERSION};
    for (std::size_t n = 0; n < commands.count; ++n) {
      const Invocation command = commands.at(n);
      const std::string name(command.action->name);
      ActionRun run;
      try {
        run = runner->Run(command, io);
      } catch (const RunnerError& e) {
        err << "qv4183ctl: " << name << ": " << e.what()
            << (n > 0 ? "; " + SentBefore(commands, n) : std::string()) << "\n";
        status = 1;
        // Leaves the loop and not the function, so the state is still saved and the session
        // closed.
        break;
      }
      const Outcome outcome = run.values.outcome;
      // The commands before this one have already gone to the board, so the message names them. It
      // is extended before the values are printed below.
      if (n > 0 && (outcome == Outcome::FileError || outcome == Outcome::BadFile ||
                    outcome == Outcome::Stopped)) {
        run.values.message += "; " + SentBefore(commands, n);
      }
      // What a command read after the port failed is not the chip's: none of
      // it is shown, only what became of a file it was to write (and for
      // --json, the object with its error).
      const bool port_failed = run.run.port_failed;
      if (!port_failed) {
        for (const auto& line : ErrorLines(*command.action, run.values))
          err << "qv4183ctl: " << line << "\n";
        if (o.json) {
          out << JsonLine(command, run.values, run.run.fault) << "\n";
        } else {
          for (const auto& line : TextLines(*command.action, run.values)) out << line << "\n";
        }
      } else {
        if (run.values.outcome == Outcome::FileError && !run.values.message.empty()) {
          err << "qv4183ctl: " << run.values.message << "\n";
        }
        if (o.json) out << JsonLine(command, ActionValues{}, run.run.fault) << "\n";
      }
      // Flushed after each command, so a reader sees its result before the next one runs.
      out.flush();
      // A hint only: the status stays as it is. After a port failure the bits read mean nothing,
      // so it is left out.
      if (run.run.all_ones && !port_failed) {
        err << "qv4183ctl: " << name
            << ": every bit read as 1: is a board answering? See qv4183ctl check\n";
      }
      // Tested before the outcome, so a port or trace fault gives status 1 whatever the command
      // itself came to.
      if (run.run.fault.Failed()) {
        err << "qv4183ctl: " << name << ": " << run.run.fault.message << "\n";
        reported = run.run.fault.message;
        status = 1;
        break;
      }
      if (const int result = ExitStatus(run.values.outcome); result != 0) {
        status = result;
        break;
      }
    }
  }
  // Also done after a failed command, so the file holds the chip as the run left it. A status
  // already set stays: a 3 from check is not turned into 1.
  if (state && session->Simulation() && !state->Save(session->Simulation()->Chip().State())) {
    err << "qv4183ctl: " << state->Error().message << "\n";
    status = status ? status : 1;
  }
  // A trace that failed during a command fails at its close the same way:
  // said once.
  if (const std::string closing = session->Close().message;
      !closing.empty() && closing != reported) {
    err << "qv4183ctl: " << closing << "\n";
    status = status ? status : 1;
  }
  // A stream remembers a failed write, so this one test also catches failures of the flushes in
  // the loop, whose results are not looked at there.
  if (!out.flush()) {
    err << "qv4183ctl: writing standard output failed: the output is incomplete\n";
    status = status ? status : 1;
  }
  return status;
}

}  // namespace qv::ctl
