#include "session/option_rows.h"

#include <algorithm>

namespace qv {
namespace {

constexpr unsigned kClients = kCtlProgram | kPanelProgram;
constexpr unsigned kAll = kCtlProgram | kPanelProgram | kServerProgram;

constexpr OptionRow kShared[] = {
    {.flag = "--trace",
     .metavar = "FILE",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "write every port operation to FILE",
     .programs = kAll,
     .manual = R"(Write every port operation to \fIFILE\fR, one line each, with each
transaction decoded in a comment.)"},
    {.flag = "--vcd",
     .metavar = "FILE",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "write a waveform of the SPI lines to FILE (VCD; real time to a tenth\n"
             "of a delay, or 1 ns per delay pass with QV4183_VCD_TIME=passes)",
     .programs = kAll,
     .manual = R"(Write a waveform of cs, sclk, mosi and miso (VCD), in real time measured at
start, each time rounded to a power of ten no longer than a tenth of a delay;
\fBQV4183_VCD_TIME=passes\fR writes one nanosecond per delay pass.)"},
    {.flag = "--delay",
     .metavar = "N",
     .value = OptionValue::Required,
     .arg = OptionArg::Word,
     .help = "busy-wait passes after each port write, 1..32767 (default 32767)",
     .programs = kAll,
     .offer = "32767 16384 1000",
     .manual = R"(Busy-wait passes after each port write, 1 to 32767 (default 32767).)"},
    {.flag = "--remote",
     .metavar = "HOST[:PORT]",
     .value = OptionValue::Required,
     .arg = OptionArg::Host,
     .help = "the board of a qv4183-server (port 5025 unless given); the trace,\n"
             "waveform and SPI log show the wire as the server drove it;\n"
             "also [IPV6]:PORT, ::1, tcp://HOST:PORT, TCPIP::HOST::PORT::SOCKET\n"
             "and, on a server's VXI-11 door, TCPIP::HOST[::inst0]::INSTR",
     .programs = kClients,
     .manual = R"(Run every command on the board of a
.BR qv4183-server (1)
(port 5025 unless given) instead of a local port. The output, exit status,
trace and waveform are those of a local run; the trace and waveform show
the wire as the server drove it. Excludes the options that choose a local
port (\fB\-\-simulate\fR, \fB\-\-device\fR, \fB\-\-ftdi\fR,
\fB\-\-delay\fR, \fB\-\-lpt1\fR, \fB\-\-lpt2\fR): the server's own options choose it.
A lost connection is exit status 1 with the cause; no command is sent twice.
The server may be written \fIHOST\fR[:\fIPORT\fR], [\fIIPV6\fR][:\fIPORT\fR],
a bare IPv6 address (\fB::1\fR), \fBtcp://\fIHOST\fB:\fIPORT\fR, VISA's
\fBTCPIP::\fIHOST\fB::\fIPORT\fB::SOCKET\fR or, for a server started with
\fB\-\-vxi11\fR, VISA's \fBTCPIP::\fIHOST\fB::INSTR\fR or
\fBTCPIP::\fIHOST\fB::inst0::INSTR\fR (\fBTCPIP0\fR, any case). An INSTR
resource goes through VXI-11: the portmapper on the host's port 111 names
its port.)"},
    {.flag = "--secret-file",
     .metavar = "FILE",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "the server's secret, for a server that asks for one (FILE yours only)",
     .programs = kClients,
     .manual = R"(With \fB\-\-remote\fR: the secret the server asks for, from a file only you
may read (mode 0600); it is never taken from the command line.)"},
    {.flag = "--timeout",
     .metavar = "S",
     .value = OptionValue::Required,
     .arg = OptionArg::Word,
     .help = "with --remote: seconds to wait for the server (default 10); an action\n"
             "on many memory locations waits S for every 16 of them",
     .programs = kClients,
     .manual = R"(With \fB\-\-remote\fR: seconds to wait for the server, 0.1 to 86400 (default
10); an action on many memory locations (a save, load or verify) waits S for
every 16 of them. When no answer comes in time, or the connection drops after
a command was sent, the message says that it may have run; the connection is
then reset, so the server runs nothing more of it.)"},
    {.flag = "--lpt1",
     .help = "base 0x378, the default (--device then serves the one chosen)",
     .programs = kAll},
    {.flag = "--lpt2", .help = "base 0x278", .programs = kAll},
    {.flag = "--sim-state",
     .metavar = "FILE",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "with --simulate: the chip kept in FILE, loaded before and saved after\n"
             "each action, so that programs given the same FILE share the board",
     .programs = kClients,
     .manual = R"(With \fB\-\-simulate\fR: the simulated chip is loaded from \fIFILE\fR before
each action and saved back after it, so that \fBqv4183ctl \-\-simulate
\-\-sim\-state\fR \fIFILE\fR runs share the board with the window.)"},
    {.flag = "--help",
     .alias = "-h",
     .help = "this text",
     .programs = kAll,
     .manual = R"(Print the usage and the options.)"},
    {.flag = "--version",
     .alias = "-V",
     .help = "the version",
     .programs = kAll,
     .manual = R"(Print the version.)"},
};

// A backend row's option; completion offers its fallback value, and a
// path named DEV is a device node.
OptionRow FromBackend(const BackendOption& option) {
  OptionRow row{.flag = option.flag,
                .metavar = option.metavar,
                .value = option.value,
                .arg = OptionArg::Word,
                .help = option.help,
                .programs = kAll,
                .offer = option.fallback,
                .manual = option.manual};
  switch (option.kind) {
    case OptionKind::Switch: row.arg = OptionArg::None; break;
    case OptionKind::Path:
      row.arg = option.metavar == "DEV" ? OptionArg::Device : OptionArg::File;
      break;
    case OptionKind::Text:
    case OptionKind::Integer: break;
  }
  return row;
}

// "--flag VALUE", "--flag[=VALUE]", "-f, --flag VALUE".
std::string Left(const OptionRow& row) {
  std::string left = row.alias.empty() ? "" : std::string(row.alias) + ", ";
  left += row.flag;
  if (row.value == OptionValue::Required) left += " " + std::string(row.metavar);
  if (row.value == OptionValue::Optional) left += "[=" + std::string(row.metavar) + "]";
  return left;
}

}  // namespace

std::string RoffText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::vector<OptionRow> ProgramOptionRows(Program program, std::span<const OptionRow> own) {
  std::vector<OptionRow> rows;
  for (const auto& kind : BackendKinds()) {
    for (const auto& option : kind.options) rows.push_back(FromBackend(option));
  }
  for (const auto& row : kShared) {
    if (row.programs & program) rows.push_back(row);
  }
  for (const auto& row : own) {
    // A program's own row may take the place of a shared one of its flag.
    const auto same = std::find_if(rows.begin(), rows.end(),
                                   [&](const OptionRow& r) { return r.flag == row.flag; });
    if (same != rows.end())
      *same = row;
    else
      rows.push_back(row);
  }
  return rows;
}

std::string OptionsHelp(const std::vector<OptionRow>& rows) {
  std::string help;
  for (const auto& row : rows) {
    std::string left = Left(row);
    // A left column too wide for its help goes on a line of its own.
    const bool alone = left.size() > 18;
    if (!alone) left.resize(18, ' ');
    std::string text = "  " + left + (alone ? "\n" + std::string(22, ' ') : "  ");
    for (const char c : row.help)
      text += c == '\n' ? std::string("\n") + std::string(22, ' ') : std::string(1, c);
    help += text + "\n";
  }
  return help;
}

std::string OptionsManual(const std::vector<OptionRow>& rows) {
  std::string page;
  for (const auto& row : rows) {
    page += ".TP\n";
    std::string tag = row.alias.empty() ? "" : "\\fB" + RoffText(row.alias) + "\\fR, ";
    tag += "\\fB" + RoffText(row.flag) + "\\fR";
    if (row.value == OptionValue::Required) tag += " \\fI" + RoffText(row.metavar) + "\\fR";
    if (row.value == OptionValue::Optional) tag += "[=\\fI" + RoffText(row.metavar) + "\\fR]";
    page += tag + "\n";
    if (!row.manual.empty()) {
      page += std::string(row.manual) + "\n";
      continue;
    }
    // The help as a sentence.
    std::string help(row.help);
    std::replace(help.begin(), help.end(), '\n', ' ');
    if (!help.empty() && help[0] >= 'a' && help[0] <= 'z')
      help[0] = static_cast<char>(help[0] - 'a' + 'A');
    if (!help.empty() && help.back() != '.') help += '.';
    page += RoffText(help) + "\n";
  }
  return page;
}

}  // namespace qv
