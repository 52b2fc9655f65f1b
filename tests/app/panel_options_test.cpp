// The panel's command line: checked whole before the toolkit starts, so
// that every mistake is a usage error (exit 2) with or without a display.

#include "app/panel_options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "support/shell.h"
#include "support/temp_files.h"

namespace qv {
namespace {

using app::PanelOptions;
using app::ParsePanelOptions;

// Parses each argument list into PanelOptions and compares the returned message whole, so a change
// of wording in the parser shows up here. Two further parses then look at what an accepted line
// stores.
TEST(PanelOptions, ATableOfCommandLines) {
  test::TempDir dir;
  const std::string file = (dir / "setup.qvregs").string();
  // The temporary stream dies at the end of this statement, which writes and closes the file
  // before a row asks the parser to check it.
  std::ofstream(file) << "0x00 0x01\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  // A value may follow its option as the next argument or after an equals sign; both spellings are
  // tried, and so is the missing value in each form.
  const Case cases[] = {
      {{}, ""},
      {{"--simulate", "--lpt2"}, ""},
      {{"--lpt1"}, ""},
      {{"--simulate", "--sim-state", "board.state"}, ""},
      {{"--simulate", "--sim-state=board.state"}, ""},
      {{"--sim-state", "board.state"}, "--sim-state goes with --simulate"},
      {{"--simulate", "--sim-state"}, "--sim-state needs a file name"},
      {{"--simulate", "--sim-state="}, "--sim-state needs a file name"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--delay=0"}, "--delay \"0\" must be a number from 1 to 32767"},
      {{"--simulate", "--device", "/dev/parport0"}, "--simulate excludes --device"},
      {{file}, ""},
      {{"--simulate", "--", file}, ""},
      {{(dir / "missing.qvregs").string()},
       "\"" + (dir / "missing.qvregs").string() +
           "\" is not a file that can be opened (it does not exist)"},
      {{dir.Path().string()},
       "\"" + dir.Path().string() + "\" is not a file that can be opened (not a regular file)"},
      {{file, file}, "one file at most, not \"" + file + "\" and \"" + file + "\""},
      // The toolkit's own options, with their values, are left to it.
      {{"-platform", "offscreen", "-style", "fusion", "--display", ":3", "-reverse",
        "-stylesheet=x.qss"},
       ""},
      {{"-platform"}, "-platform needs a value"},
      {{"--style"}, "--style needs a value"},
      {{"-reverse=1"}, "unknown option -reverse=1"},
      {{"-x"}, "unknown option -x"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so that a port or file stored by one command line cannot make the
    // next one conflict.
    PanelOptions options;
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(ParsePanelOptions(c.args, options), c.error) << line;
  }
  PanelOptions options;
  // An ASSERT, because the fields below mean nothing if the line was refused. The file stands
  // between two options here, so its place on the line must not matter.
  ASSERT_EQ(ParsePanelOptions({"--simulate", "--lpt2", file, "--sim-state", "s"}, options), "");
  EXPECT_EQ(options.port, kLPT2);
  EXPECT_EQ(options.program.session.device_base, kLPT2) << "--device serves the base chosen";
  EXPECT_EQ(options.program.session.backend_name, kSimulatedBackend);
  EXPECT_EQ(options.file, file);
  EXPECT_EQ(options.sim_state, "s");
  PanelOptions defaults;
  ASSERT_EQ(ParsePanelOptions({}, defaults), "");
  EXPECT_EQ(defaults.port, kLPT1);
  EXPECT_FALSE(defaults.file);
}

// The program itself, without a display: what a user at a bare console meets.
TEST(PanelProgram, UsageErrorsAndHelpNeedNoDisplay) {
  // The exit status must match exactly, while the text need only occur somewhere in the output.
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"--bogus", 2,
       "qv4183-panel: unknown option --bogus\nTry 'qv4183-panel --help' for the options.\n"},
      {"-platform", 2, "-platform needs a value"},
      {"--delay=0", 2, "--delay \"0\" must be a number from 1 to 32767"},
      {"--sim-state x", 2, "--sim-state goes with --simulate"},
      {"/nonexistent/setup.qvregs", 2, "does not exist"},
      {"--help", 0, "  --lpt2 "},
      {"--version", 0, "qv4183-panel " QV_VERSION},
  };
  for (const auto& c : cases) {
    // Unsetting the three variables keeps the tester's own desktop or platform choice from
    // reaching the program. The arguments are pasted in unquoted, so the shell splits "--sim-state
    // x" into two, and 2>&1 lets messages on either stream be found.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " QV_PANEL_BINARY " " + c.args +
        " 2>&1";
    const test::ShellRun run = test::RunShell(command);
    // Shells report death by signal N as 128 + N, so an abort (signal 6) would give 134. That is
    // told apart from a wrong exit code and ends the test.
    ASSERT_LT(run.status, 128) << c.args << " died: " << run.out;
    EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Gives back an empty string when the file cannot be opened, so a missing file shows up in the
// callers as text not found.
std::string ReadText(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    // Appends exactly the n bytes read: the buffer has no terminating null, and the last block is
    // usually short.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// --help's options in two columns: each description starts in column 23,
// two blanks clear of its option, or on the next line when the option is
// too wide (as --remote HOST[:PORT] is).
TEST(PanelDocuments, NoOptionRunsIntoItsDescription) {
  const std::string help = app::PanelHelp();
  std::size_t at = help.find("\nOptions:\n");
  ASSERT_NE(at, std::string::npos);
  // Moves from the newline before the heading to the one after it; the loop's ++at then steps onto
  // the first option line.
  at += std::string("\nOptions:").size();  // the end of that line
  int options = 0, alone = 0;
  // Here `at` rests on a newline between rounds. Two newlines in a row give an empty line, and
  // text after the last newline is not looked at.
  for (std::size_t end; (end = help.find('\n', ++at)) != std::string::npos; at = end) {
    const std::string line = help.substr(at, end - at);
    // A line that does not begin with two blanks and a dash is no option: it must be blank or
    // continue a description, indented by 22 blanks.
    if (line.rfind("  -", 0) != 0) {
      EXPECT_TRUE(line.empty() || line.rfind(std::string(22, ' '), 0) == 0) << line;
      continue;
    }
    ++options;
    // Searching from index 2 skips the indentation, so the first double blank marks the end of the
    // option. For "  --lpt2" followed by blanks that is index 8.
    const std::size_t gap = line.find("  ", 2);
    if (gap == std::string::npos) {
      ++alone;
      // An option ending at index 20 or earlier still leaves two blanks before index 22, so only a
      // longer one may stand alone.
      EXPECT_GT(line.size(), 20u) << "a short option has its description beside it: " << line;
      continue;
    }
    EXPECT_LE(gap, 20u) << line;
    EXPECT_EQ(line.find_first_not_of(' ', gap), 22u) << line;
  }
  // Without these counts the loop would also pass on a help text in which it recognised no
  // options.
  EXPECT_GT(options, 10);
  EXPECT_GE(alone, 1) << "--remote HOST[:PORT] stands on a line of its own";
}

TEST(PanelDocuments, TheManualNamesEveryOptionAndTheDesktopEntryOpensConfigurations) {
  const std::string manual = ReadText(QV_MANUALS_DIR "/qv4183-panel.1");
  ASSERT_FALSE(manual.empty());
  const std::string help = app::PanelHelp();
  // Visits each double dash in the help text, also those inside descriptions, so an option
  // mentioned only in passing must be in the manual too.
  for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    // If no delimiter follows, `end` is npos and substr simply takes the rest of the text.
    const std::size_t end = help.find_first_of(" =,[]|:().\n", at);
    const std::string option = help.substr(at, end - at);
    // A bare "--", the end-of-options mark, has no name to look up.
    if (option.size() <= 2) continue;
    std::string escaped;  // as troff writes it
    // Every dash is escaped, inner ones too: --sim-state is looked for as \-\-sim\-state.
    for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(escaped), std::string::npos) << option << " is not in the manual page";
  }
  const std::string desktop = ReadText(QV_SOURCE_DIR "/dist/qv4183-panel.desktop");
  const std::string mime = ReadText(QV_SOURCE_DIR "/dist/qv4183-config.xml");
  // The newlines on both sides make this a match of the whole line, so extra arguments would fail
  // it.
  EXPECT_NE(desktop.find("\nExec=qv4183-panel %f\n"), std::string::npos) << "a file is handed over";
  EXPECT_NE(desktop.find("\nMimeType=application/x-qv4183-config;\n"), std::string::npos);
  EXPECT_NE(mime.find("<mime-type type=\"application/x-qv4183-config\">"), std::string::npos);
  EXPECT_NE(mime.find("<glob pattern=\"*.qvregs\"/>"), std::string::npos);
  // The magic is the first line every saved configuration begins with.
  EXPECT_NE(mime.find("value=\"# QV4183 register configuration\""), std::string::npos);
}

}  // namespace
}  // namespace qv
