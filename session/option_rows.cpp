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
     .programs = kAll},
    {.flag = "--vcd",
     .metavar = "FILE",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "write a waveform of the SPI lines to FILE (VCD; real time to a tenth\n"
             "of a delay, or 1 ns per delay pass with QV4183_VCD_TIME=passes)",
     .programs = kAll},
    {.flag = "--delay",
     .metavar = "N",
     .value = OptionValue::Required,
     .arg = OptionArg::Word,
     .help = "busy-wait passes after each port write, 1..32767 (default 32767)",
     .programs = kAll,
     .offer = "32767 16384 1000"},
    {.flag = "--remote",
     .metavar = "HOST[:PORT]",
     .value = OptionValue::Required,
     .arg = OptionArg::Host,
     .help = "the board of a qv4183-server (port 5025 unless given); the trace,\n"
             "waveform and SPI log show the wire as the server drove it;\n"
             "also [IPV6]:PORT, ::1, tcp://HOST:PORT, TCPIP::HOST::PORT::SOCKET\n"
             "and, on a server's VXI-11 door, TCPIP::HOST[::inst0]::INSTR",
     .programs = kClients},
    {.flag = "--secret-file",
     .metavar = "FILE",
     .value = OptionValue::Required,
     .arg = OptionArg::File,
     .help = "the server's secret, for a server that asks for one (FILE yours only)",
     .programs = kClients},
    {.flag = "--timeout",
     .metavar = "S",
     .value = OptionValue::Required,
     .arg = OptionArg::Word,
     .help = "with --remote: seconds to wait for the server (default 10); an action\n"
             "on many memory locations waits S for every 16 of them",
     .programs = kClients},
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
     .programs = kClients},
    {.flag = "--help", .alias = "-h", .help = "this text", .programs = kAll},
    {.flag = "--version", .alias = "-V", .help = "the version", .programs = kAll},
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
                .offer = option.fallback};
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

// Escapes what troff would read as its own: backslashes and a leading dot.
std::string Roff(std::string_view text) {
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

}  // namespace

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
    std::string tag = row.alias.empty() ? "" : "\\fB" + Roff(row.alias) + "\\fR, ";
    tag += "\\fB" + Roff(row.flag) + "\\fR";
    if (row.value == OptionValue::Required) tag += " \\fI" + Roff(row.metavar) + "\\fR";
    if (row.value == OptionValue::Optional) tag += "[=\\fI" + Roff(row.metavar) + "\\fR]";
    page += tag + "\n";
    std::string help(row.help);
    std::replace(help.begin(), help.end(), '\n', ' ');
    page += Roff(help) + "\n";
  }
  return page;
}

}  // namespace qv
