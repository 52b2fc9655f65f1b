// The manual page, the bash completion and the per-command help against the
// action catalogue: every row documented, completed and helped, and no
// command documented that the catalogue does not have.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "cli/ctl.h"
#include "session/action_catalogue.h"
#include "support/action_samples.h"
#include "support/shell.h"
#include "support/temp_files.h"

namespace qv {
namespace {

std::set<std::string> RowNames() {
  std::set<std::string> names;
  for (const Action* action : Actions()) names.insert(std::string(action->name));
  return names;
}

std::string Unroff(std::string text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
    if (text[i] == '"') continue;
    plain += text[i];
  }
  return plain;
}

// The COMMANDS section's entries: name, then the argument words.
std::map<std::string, std::string> ManualCommands() {
  std::istringstream page(test::ReadFile(QV_SOURCE_DIR "/dist/qv4183ctl.1"));
  std::map<std::string, std::string> entries;
  bool in_commands = false, after_tag = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) in_commands = line == ".SH COMMANDS";
    if (!in_commands) continue;
    if (line == ".TP" || line == ".TQ") {
      after_tag = true;
      continue;
    }
    if (after_tag && (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0)) {
      std::istringstream words(Unroff(line.substr(line.find(' ') + 1)));
      std::string name, rest, word;
      words >> name;
      while (words >> word) rest += (rest.empty() ? "" : " ") + word;
      entries[name] = rest;
    }
    after_tag = false;
  }
  return entries;
}

std::string ArgumentWords(const Action& action) {
  const std::string usage = Usage(action);
  const auto blank = usage.find(' ');
  return blank == std::string::npos ? std::string() : usage.substr(blank + 1);
}

TEST(CtlDocs, TheManualPageHasEveryRowWithItsArgumentsAndNothingElse) {
  const auto entries = ManualCommands();
  ASSERT_FALSE(entries.empty());
  std::set<std::string> documented;
  for (const auto& [name, words] : entries) documented.insert(name);
  std::set<std::string> expected = RowNames();
  expected.insert("check");
  EXPECT_EQ(documented, expected);
  for (const Action* action : Actions()) {
    const auto entry = entries.find(std::string(action->name));
    if (entry == entries.end()) continue;
    EXPECT_EQ(entry->second, ArgumentWords(*action)) << action->name;
  }
}

// The words between the quotes of `name="..."`, which may span lines.
std::set<std::string> CompletionList(const std::string& script, const std::string& name) {
  const auto start = script.find(name + "=\"");
  if (start == std::string::npos) return {};
  const auto from = start + name.size() + 2;
  std::istringstream words(script.substr(from, script.find('"', from) - from));
  std::set<std::string> list;
  for (std::string word; words >> word;) list.insert(word);
  return list;
}

TEST(CtlDocs, TheBashCompletionOffersEveryRowAndItsWords) {
  const std::string script = test::ReadFile(QV_SOURCE_DIR "/dist/qv4183ctl.bash-completion");
  ASSERT_FALSE(script.empty());
  std::set<std::string> commands = RowNames();
  commands.insert({"check", "help"});
  EXPECT_EQ(CompletionList(script, "commands"), commands);

  // The case that completes file names lists exactly the rows taking a file.
  const auto case_at = script.find("--trace|");
  ASSERT_NE(case_at, std::string::npos);
  const auto case_end = script.find(')', case_at);
  ASSERT_EQ(script.find("_filedir", case_end), script.find_first_not_of(" \n", case_end + 1))
      << "the case of file names is followed by _filedir";
  std::set<std::string> with_files, expected_files;
  std::istringstream alternatives(script.substr(case_at, case_end - case_at));
  for (std::string word; std::getline(alternatives, word, '|');) {
    if (word.rfind("-", 0) != 0) with_files.insert(word);
  }
  for (const Action* action : Actions()) {
    if (ReadsFile(*action) || WritesFile(*action)) expected_files.insert(std::string(action->name));
  }
  EXPECT_EQ(with_files, expected_files);

  for (const Action* action : Actions()) {
    const std::string name(action->name);
    for (std::size_t k = 0; k < action->arguments.size(); ++k) {
      const Argument& argument = action->arguments[k];
      std::set<std::string> choices;
      for (const auto c : argument.choices) choices.insert(std::string(c));
      if (argument.kind == ArgKind::Flags) {
        choices.insert("none");
        EXPECT_EQ(CompletionList(script, "flags"), choices) << name;
        EXPECT_NE(script.find("    " + name + ")"), std::string::npos)
            << name << " completes no flags";
      } else if (argument.kind == ArgKind::Choice) {
        std::string words;
        for (const auto c : argument.choices) words += (words.empty() ? "" : " ") + std::string(c);
        EXPECT_NE(script.find(name + ") COMPREPLY=($(compgen -W \"" + words + "\""),
                  std::string::npos)
            << name;
      } else if (argument.kind == ArgKind::OnOff) {
        const bool offered =
            k == 0
                ? script.find(name + ") COMPREPLY=($(compgen -W \"on off\"") != std::string::npos ||
                      script.find("\"$prev\" = \"" + name + "\"") != std::string::npos
                : script.find("\"${words[cword-2]}\" = \"" + name + "\"") != std::string::npos;
        EXPECT_TRUE(offered) << name << " argument " << k + 1
                             << " is not completed with on and off";
      }
    }
  }
}

// What the completion offers at each place, run as bash runs it: words
// split where bash splits them (an "=" is a word of its own).
TEST(CtlDocs, TheBashCompletionOffersWhatEachPlaceTakes) {
  const std::string library = "/usr/share/bash-completion/bash_completion";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "bash-completion is not installed";
  test::TempDir dir;
  std::ofstream(dir / "trace.txt") << "";
  std::ofstream(dir / "tune.qvregs") << "";
  struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string offered;             // COMPREPLY, sorted, one blank between
  };
  const Case cases[] = {
      {{"--ftdi-pins", ""}, "sclk=0,mosi=1,miso=2,cs=3"},
      {{"check", ""}, ""},
      {{"--trace", "=", "t"}, "trace.txt tune.qvregs"},
      {{"--trace", "=", "tr"}, "trace.txt"},
      {{"--vcd", "=", ""}, "trace.txt tune.qvregs"},
      {{"--trace", "tu"}, "tune.qvregs"},
      {{"regs-load", "tu"}, "tune.qvregs"},
      {{"--ftdi", "=", "i"}, ""},
      {{"--ftdi", "reg-r"}, "reg-read"},
      {{"--ftdi-pins", "sclk=4", "reg-w"}, "reg-write"},
      {{"calstat", "calclk-"}, "calclk-get calclk-set"},
      {{"--del"}, "--delay"},
      {{"uncal", ""}, "off on"},
  };
  for (const auto& c : cases) {
    std::string words = "qv4183ctl", line = "qv4183ctl";
    for (const auto& w : c.words) {
      words += " " + test::ShellQuoted(w);
      line += (w == "=" || (&w != &c.words.front() && *(&w - 1) == "=") ? "" : " ") + w;
    }
    const auto run = test::RunShell(
        "cd " + test::ShellQuoted(dir.Path().string()) + " && source " + library +
        " && source " QV_SOURCE_DIR "/dist/qv4183ctl.bash-completion && COMP_WORDS=(" + words +
        ") && COMP_CWORD=" + std::to_string(c.words.size()) +
        " && COMP_LINE=" + test::ShellQuoted(line) +
        " && COMP_POINT=${#COMP_LINE} && _qv4183ctl && printf '%s\\n' \"${COMPREPLY[@]}\" | sort");
    std::istringstream out(run.out);
    std::string offered;
    for (std::string word; std::getline(out, word);) {
      if (!word.empty()) offered += (offered.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(offered, c.offered) << line;
  }
}

struct CtlRun {
  int status;
  std::string out, err;
};

CtlRun Ctl(const std::vector<std::string>& args, PortBackend* backend) {
  std::ostringstream out, err;
  const int status = ctl::Main(args, out, err, backend);
  return {status, out.str(), err.str()};
}

TEST(CtlDocs, EveryCommandHasItsOwnHelpBothWays) {
  RecordingBackend port;
  std::vector<std::string> names = {"check"};
  for (const Action* action : Actions()) names.emplace_back(action->name);
  for (const auto& name : names) {
    const auto by_word = Ctl({"help", name}, &port);
    EXPECT_EQ(by_word.status, 0) << name << by_word.err;
    const Action* action = FindAction(name);
    const std::string usage =
        "usage: qv4183ctl [OPTIONS] " + (action ? Usage(*action) : name) + "\n";
    EXPECT_EQ(by_word.out.rfind(usage, 0), 0u) << by_word.out;
    EXPECT_EQ(Ctl({name, "--help"}, &port).out, by_word.out) << name;
    EXPECT_EQ(Ctl({"-h", name}, &port).out, by_word.out) << name;
    if (action) {
      for (const auto& argument : action->arguments) {
        EXPECT_NE(by_word.out.find("\n  " + std::string(argument.usage) + ": "), std::string::npos)
            << name;
      }
    }
  }
  EXPECT_TRUE(port.Ops().empty()) << "help sends nothing";
  const auto unknown = Ctl({"help", "frobnicate"}, &port);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no command \"frobnicate\""), std::string::npos) << unknown.err;
  EXPECT_EQ(Ctl({"help"}, &port).out, Ctl({"--help"}, &port).out) << "help alone is the whole help";
}

// A row that reports differences says in its help that they make exit
// status 1: one whose results list differences, and one whose sample call
// on the simulated chip (which differs from the sample files) ends in 1
// with differences listed.
TEST(CtlDocs, EveryRowThatReportsDifferencesSaysTheyAreExitStatusOne) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  for (const Action* action : Actions()) {
    bool lists = false;
    for (const auto& field : action->results) {
      lists = lists || field.kind == ValueKind::SmemDifferences ||
              field.kind == ValueKind::RegisterDifferences;
    }
    sim::SimulatedPorts chip;
    std::vector<std::string> args{"--delay", "1", "--json"};
    for (const auto& w : test::SampleWords(*action, files)) args.push_back(w);
    const auto run = Ctl(args, &chip);
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    const bool differed = run.status == 1 && json.is_object() && json.contains("differences") &&
                          !json["differences"].empty();
    if (!lists && !differed) continue;
    const auto help = Ctl({"help", std::string(action->name)}, &chip).out;
    std::string flat;  // the help's lines joined, as it is wrapped
    for (const char c : help) flat += c == '\n' ? ' ' : c;
    EXPECT_NE(flat.find("Exit status 1 when any differs."), std::string::npos)
        << action->name << (differed ? " differed:\n" : " lists differences:\n") << help;
  }
}

}  // namespace
}  // namespace qv
