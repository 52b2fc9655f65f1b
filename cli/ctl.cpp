#include "cli/ctl.h"

#include <memory>
#include <optional>

#include "backends/port_survey.h"
#include "cli/ctl_commands.h"
#include "cli/ctl_script.h"
#include "cli/json_text.h"
#include "session/board_check.h"
#include "session/port_session.h"
#include "session/program_options.h"
#include "session/sim_state_file.h"

namespace qv::ctl {
namespace {

constexpr const char* kUsage =
    "usage: qv4183ctl [OPTIONS] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
    "       qv4183ctl [OPTIONS] -f SCRIPT      (one command a line; - is standard input)\n"
    "       qv4183ctl [OPTIONS] check\n";

void Help(std::ostream& out) {
  out << kUsage
      << "\nDrives a QV4183 board on a parallel port, one panel action per command;\n"
         "the commands run in order on one port. Default: LPT1 (0x378) through ppdev.\n"
         "Options may stand anywhere before \"--\", which ends them; --opt=VALUE works too.\n\n"
         "Options:\n"
      << SessionOptionsHelp()
      << "  --lpt1, --lpt2      base 0x378 or 0x278 (--device then serves the one chosen)\n"
         "  --json              one JSON object per command on standard output\n"
         "  --sim-state FILE    with --simulate: load the chip from FILE, save it back at the end\n"
         "  -f, --file SCRIPT   read the commands from SCRIPT\n"
         "  -h, --help          this text;  -V, --version  the version\n\n"
         "Commands (numbers decimal unless marked hex; 0x-prefixed numbers are hex anywhere):\n"
      << CommandHelp()
      << "\nEvery argument, and every file the commands read, is checked before anything is sent;\n"
         "a file that an earlier command of the same chain writes is read when its turn comes.\n\n"
         "Exit status: 0 done; 2 usage or input error (nothing sent); 1 a port or file error, a fault\n"
         "met while running (the commands before it were sent), a file that could not be written or\n"
         "read when its turn came, lost output, or a difference found by a -verify or -load; 3 check\n"
         "found no board answering.\n";
}

struct CtlOptions {
  SessionOptions session;
  std::int16_t base = kLPT1;
  bool json = false;
  std::optional<std::string> script;
  std::string sim_state;
  std::vector<std::string> words;
  bool help = false, version = false;
};

// Options anywhere before "--"; the rest are command words. Empty when all is well.
std::string ParseOptions(const std::vector<std::string>& args, CtlOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      o.words.insert(o.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      o.words.push_back(arg);
      continue;
    }
    std::string error;
    switch (TakeSessionOption(args, i, o.session, error)) {
      case OptionTaken::Yes: continue;
      case OptionTaken::Bad: return error;
      case OptionTaken::No: break;
    }
    auto value = [&](const std::string& name, std::string& into) -> std::string {
      if (arg == name) {
        if (i + 1 >= args.size()) return name + " needs a value";
        into = args[++i];
      } else {
        into = arg.substr(name.size() + 1);
      }
      return {};
    };
    auto is = [&](const std::string& name) { return arg == name || arg.rfind(name + "=", 0) == 0; };
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "-V" || arg == "--version") {
      o.version = true;
    } else if (arg == "--lpt1" || arg == "--lpt2") {
      o.base = arg == "--lpt1" ? kLPT1 : kLPT2;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "-f" || is("--file")) {
      std::string path;
      if (auto e = value(arg == "-f" ? "-f" : "--file", path); !e.empty()) return e;
      if (path.empty()) return "-f needs a file name (or - for standard input)";
      o.script = path;
    } else if (is("--sim-state")) {
      if (auto e = value("--sim-state", o.sim_state); !e.empty()) return e;
      if (o.sim_state.empty()) return "--sim-state needs a file name";
    } else {
      return "unknown option " + arg;
    }
  }
  o.session.device_base = o.base;
  if (const std::string clash = CheckSessionOptions(o.session); !clash.empty()) return clash;
  if (!o.sim_state.empty() && !o.session.simulate) return "--sim-state goes with --simulate";
  if (o.script && !o.words.empty()) return "commands come from -f or from the command line, not both";
  return {};
}

int CheckCommand(PortSession& session, const CtlOptions& o, std::ostream& out) {
  const PortSurvey survey = SurveyPort(static_cast<std::uint16_t>(o.base), o.session.device);
  const CheckReport report = CheckConnection(session, o.base, survey);
  const int status = report.verdict == CheckReport::Verdict::Answers ? 0
                     : report.verdict == CheckReport::Verdict::NoBoard ? 3
                                                                        : 1;
  if (o.json) {
    std::vector<std::string> findings;
    for (const auto& f : report.findings) findings.push_back(JsonString(f));
    const char* verdict = status == 0 ? "answers" : status == 3 ? "no-board" : "port-error";
    out << JsonObject({{"command", JsonString("check")}, {"args", "[]"}, {"port", JsonString(session.Describe())},
                       {"verdict", JsonString(verdict)}, {"findings", JsonArray(findings)}})
        << "\n";
  } else {
    out << session.Describe() << "\n";
    for (const auto& f : report.findings) out << "\n" << f << "\n";
  }
  return status;
}

}  // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PortBackend* backend) {
  auto usage_error = [&](const std::string& message) {
    err << "qv4183ctl: " << message << "\n" << kUsage;
    return 2;
  };
  CtlOptions o;
  o.session.backend = backend;
  if (const std::string error = ParseOptions(args, o); !error.empty()) return usage_error(error);
  if (o.help) {
    Help(out);
    return out.flush() ? 0 : 1;
  }
  if (o.version) {
    out << "qv4183ctl " << QV_VERSION << "\n";
    return out.flush() ? 0 : 1;
  }
  const bool check = !o.script && o.words.size() == 1 && o.words[0] == "check";
  Parsed parsed;
  if (o.script) {
    parsed = ParseScript(*o.script);
  } else if (!check) {
    parsed = ParseCommands(o.words, 0);
  }
  if (!parsed.error.empty()) {
    if (parsed.status == 2) return usage_error(parsed.error);
    err << "qv4183ctl: " << parsed.error << "\n";
    return parsed.status;
  }

  std::optional<SimStateFile> state;
  if (!o.sim_state.empty()) {
    state.emplace(o.sim_state, [&](const std::string& note) { err << "qv4183ctl: " << note << std::endl; });
    if (!state->Error().empty()) {
      err << "qv4183ctl: " << state->Error() << "\n";
      return 1;
    }
  }
  std::unique_ptr<PortSession> session;
  try {
    session = std::make_unique<PortSession>(o.session);
  } catch (const std::exception& e) {
    err << "qv4183ctl: " << e.what() << "\n";
    return 1;
  }
  const bool selected = session->Select(o.base);
  if (state && state->Loaded() && session->Simulation()) session->Simulation()->Chip().Restore(*state->Loaded());

  int status = 0;
  if (check) {
    status = CheckCommand(*session, o, out);
  } else if (!selected) {
    err << "qv4183ctl: " << session->Error() << "\n";
    return 1;
  } else {
    const std::string program = std::string("qv4183ctl ") + QV_VERSION;
    for (const auto& command : parsed.commands) {
      Output output;
      const CommandIo io{o.base, session->Delay(), err, output, session->Describe(), program};
      int result = 0;
      const ActionResult run = session->Run(command.name, [&] { result = command.run(io); });
      if (o.json) {
        std::vector<std::string> args_json;
        for (const auto& a : command.args) args_json.push_back(JsonString(a));
        std::vector<std::pair<std::string, std::string>> members{{"command", JsonString(command.name)},
                                                                 {"args", JsonArray(args_json)}};
        members.insert(members.end(), output.members.begin(), output.members.end());
        out << JsonObject(members) << "\n";
      } else {
        for (const auto& line : output.lines) out << line << "\n";
      }
      out.flush();
      if (run.all_ones) {
        err << "qv4183ctl: " << command.name << ": every bit read as 1: is a board answering? See qv4183ctl check\n";
      }
      if (!run.fault.empty()) {
        err << "qv4183ctl: " << command.name << ": " << run.fault << "\n";
        status = 1;
        break;
      }
      if (result != 0) {
        status = result;
        break;
      }
    }
  }
  if (state && session->Simulation() && !state->Save(session->Simulation()->Chip().State())) {
    err << "qv4183ctl: " << state->Error() << "\n";
    status = status ? status : 1;
  }
  if (const std::string closing = session->Close(); !closing.empty()) {
    err << "qv4183ctl: " << closing << "\n";
    status = status ? status : 1;
  }
  if (!out.flush()) {
    err << "qv4183ctl: writing standard output failed: the output is incomplete\n";
    status = status ? status : 1;
  }
  return status;
}

}  // namespace qv::ctl
