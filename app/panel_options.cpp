/*
 * Turns the command line into a PanelOptions and builds the help text. ParsePanelOptions takes a
 * word as the file, or offers it to the shared client options, the common flags, --sim-state and
 * last the toolkit's table, and the first taker wins. Checks that involve several options wait
 * until the loop has ended, because options may come in any order. Errors travel as text, and an
 * empty string means success.
 */
#include "app/panel_options.h"

#include <filesystem>

#include "session/option_rows.h"
#include "session/program_options.h"

namespace qv::app {
namespace {

// The toolkit's options, each with one dash or two, and whether a value follows.
struct ToolkitOption {
  const char* name;
  bool value;
};
// Names stand without dashes and are compared whole. An option with a value wrongly marked false
// would leave that value to be read as FILE.
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"geometry", true},
    {"style", true},           {"stylesheet", true},
    {"title", true},           {"name", true},
    {"visual", true},          {"dialogs", true},
    {"fontengine", true},      {"qmljsdebugger", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},           {"testability", false},
};

// How many words the toolkit option at args[i] takes (0: not one of them);
// `lacking` is set for one that needs a value and has none, which the
// toolkit would answer by aborting.
std::size_t ToolkitWords(const std::vector<std::string>& args, std::size_t i, bool& lacking) {
  std::string word = args[i];
  if (word.rfind("--", 0) == 0) word.erase(0, 1);
  if (word.size() < 2 || word[0] != '-') return 0;
  // For "-style=x" the '=' is at 6, so 5 characters give "style". Without '=', npos - 1 is still
  // huge and substr stops at the end.
  const std::string name = word.substr(1, word.find('=') - 1);
  const bool joined = word.find('=') != std::string::npos;
  for (const auto& option : kToolkitOptions) {
    if (name != option.name) continue;
    // A flag given a value, such as "-sync=1", is not the toolkit's and ends as an unknown option.
    if (!option.value) return joined ? 0 : 1;
    // The result is 2 even when the value is lacking, so the caller must test `lacking` before it
    // skips words.
    lacking = !joined && i + 1 >= args.size();
    return joined ? 1 : 2;
  }
  return 0;
}

constexpr const char* kPanelUsage =
    "usage: qv4183-panel [--simulate] [--device /dev/parportN] [--lpt1|--lpt2] [--sim-state FILE]\n"
    "                    [--ftdi[=DESC]] [--trace FILE] [--vcd FILE] [--delay N] [FILE]\n"
    "       qv4183-panel --remote HOST[:PORT] [--secret-file FILE] [--trace FILE] [--vcd FILE]\n";
}  // namespace

std::vector<OptionRow> PanelOptionRows() {
  std::vector<OptionRow> rows = ProgramOptionRows(kPanelProgram);
  for (auto& row : rows) {
    if (row.flag == "--remote")
      row.manual = R"(The board of a
.BR qv4183-server (1)
(port 5025 unless given): the panels' actions run there, the status line
names the server, and the SPI log, trace and waveform show the wire as the
server drove it. The window does not reset a server's board at start, the
port menu is the server's; every window works on the server's board, the
register map and the calibration memory view included. A lost
connection shows in the status line; the next action connects again.
The server may be written \fIHOST\fR[:\fIPORT\fR], [\fIIPV6\fR][:\fIPORT\fR],
a bare IPv6 address (\fB::1\fR), \fBtcp://\fIHOST\fB:\fIPORT\fR or VISA's
\fBTCPIP::\fIHOST\fB::\fIPORT\fB::SOCKET\fR (\fBTCPIP0\fR, any case).)";
  }
  return rows;
}

std::string PanelHelp() {
  return std::string(kPanelUsage) +
         "\nControl panel for the QV4183 DAC evaluation board on a parallel port.\n"
         "By default LPT1 (0x378) is driven through Linux ppdev.\n"
         "FILE, a register configuration or an SMEM file, is opened in the register map or the\n"
         "calibration memory window; a configuration is loaded only when you agree.\n\nOptions:\n" +
         OptionsHelp(PanelOptionRows());
}

std::string ParsePanelOptions(const std::vector<std::string>& args, PanelOptions& o) {
  bool options_end = false;
  // The port starts at kLPT1, so its value alone cannot tell a chosen port from the default.
  bool base_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty word and a lone "-" count as file names, and after "--" so does "-x".
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (o.file) return "one file at most, not \"" + *o.file + "\" and \"" + arg + "\"";
      o.file = arg;
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // An option can be taken and still have failed; its own message then ends the parse instead of
    // "unknown option".
    if (const TakenOption taken = TakeClientOption(args, i, o.program, o.remote); taken.taken) {
      if (taken.Failed()) return taken.message;
      continue;
    }
    if (TakeCommonFlag(arg, o.help, o.version, o.port, &base_given)) {
      continue;
    } else if (const TakenOption taken = TakeOptionValue(args, i, "--sim-state", o.sim_state);
               taken.taken) {
      // An empty name must be refused, since an empty sim_state means the option was not given.
      if (taken.Failed() || o.sim_state.empty()) return "--sim-state needs a file name";
    } else if (bool lacking = false; const std::size_t words = ToolkitWords(args, i, lacking)) {
      if (lacking) return arg + " needs a value";
      // The loop adds one itself, so a two-word option skips one more here and a one-word option
      // none.
      i += words - 1;  // the toolkit takes it
    } else {
      return "unknown option " + arg;
    }
  }
  // Help and version skip the checks below, so clashing options do not hide them; an unknown
  // option still does.
  if (o.help || o.version) return {};
  o.program.session.device_base = o.port;
  if (const Failure clash = CheckSessionOptions(o.program); clash.Failed()) return clash.message;
  if (const Failure clash = CheckRemoteOptions(o.remote, o.program, base_given); clash.Failed())
    return clash.message;
  if (!o.sim_state.empty() && o.program.session.backend_name != kSimulatedBackend) {
    return "--sim-state goes with --simulate";
  }
  if (o.file) {
    // With an error code these calls return false on failure instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*o.file, ec)) {
      return "\"" + *o.file + "\" is not a file that can be opened" +
             (std::filesystem::exists(*o.file, ec) ? " (not a regular file)"
                                                   : " (it does not exist)");
    }
  }
  return {};
}

}  // namespace qv::app
