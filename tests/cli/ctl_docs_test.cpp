// The manual page and the per-command help against the action catalogue:
// every row documented and helped, and no command documented that the
// catalogue does not have. (The completion: completion_test.cpp.)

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

// Names go into a set, so catalogue order plays no part in later comparisons and a repeated name
// counts once.
std::set<std::string> RowNames() {
  std::set<std::string> names;
  for (const Action* action : Actions()) names.insert(std::string(action->name));
  return names;
}

// Undoes just the markup that the searches below would trip over: the backslash of "\-" and each
// double quote. For example, smem\-write "A B" becomes smem-write A B. Other escapes stay as they
// are.
std::string Unroff(std::string text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the backslash alone; the next pass appends the hyphen. The bound keeps a backslash at
    // the very end of the text from reading past it.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
    if (text[i] == '"') continue;
    plain += text[i];
  }
  return plain;
}

// The COMMANDS section's entries: name, then the argument words.
std::map<std::string, std::string> ManualCommands() {
  std::istringstream page(test::ReadFile(QV_MANUALS_DIR "/qv4183ctl.1"));
  std::map<std::string, std::string> entries;
  bool in_commands = false, after_tag = false;
  for (std::string line; std::getline(page, line);) {
    // Each section heading decides afresh, so the heading after COMMANDS ends the collection. The
    // line must match exactly.
    if (line.rfind(".SH", 0) == 0) in_commands = line == ".SH COMMANDS";
    if (!in_commands) continue;
    // Either macro makes the following line a tag, so commands that share one description through
    // .TQ still get an entry each.
    if (line == ".TP" || line == ".TQ") {
      after_tag = true;
      continue;
    }
    // Bold text counts only directly after a tag macro. The flag is cleared at the end of each
    // other line, so a .B inside a description is not taken for a command.
    if (after_tag && (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0)) {
      std::istringstream words(Unroff(line.substr(line.find(' ') + 1)));
      std::string name, rest, word;
      // Splitting into words and joining them with single blanks makes the result independent of
      // the spacing in the page.
      words >> name;
      while (words >> word) rest += (rest.empty() ? "" : " ") + word;
      entries[name] = rest;
    }
    after_tag = false;
  }
  return entries;
}

// Drops the first word of the usage, the command name. A usage without a blank has no arguments
// and gives an empty string, as does a tag with the name alone in ManualCommands.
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
  // The manual documents this command although it is not a catalogue row.
  expected.insert("check");
  EXPECT_EQ(documented, expected);
  for (const Action* action : Actions()) {
    const auto entry = entries.find(std::string(action->name));
    // The set comparison has already reported a row without an entry; skipping it here avoids
    // dereferencing end().
    if (entry == entries.end()) continue;
    EXPECT_EQ(entry->second, ArgumentWords(*action)) << action->name;
  }
}

struct CtlRun {
  int status;
  std::string out, err;
};

// Runs the command line in this process. The status is stored first because the streams hold their
// text only once Main has returned.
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
    // A name without a row, as allowed for check, is expected to show just itself after the
    // options.
    const std::string usage =
        "usage: qv4183ctl [OPTIONS] " + (action ? Usage(*action) : name) + "\n";
    EXPECT_EQ(by_word.out.rfind(usage, 0), 0u) << by_word.out;
    EXPECT_EQ(Ctl({name, "--help"}, &port).out, by_word.out) << name;
    EXPECT_EQ(Ctl({"-h", name}, &port).out, by_word.out) << name;
    if (action) {
      for (const auto& argument : action->arguments) {
        // The leading newline ties the match to the start of a help line, so a mention inside a
        // sentence does not count.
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
    // A new chip for each row keeps one sample call from changing what the next one finds.
    sim::SimulatedPorts chip;
    std::vector<std::string> args{"--delay", "1", "--json"};
    for (const auto& w : test::SampleWords(*action, files)) args.push_back(w);
    const auto run = Ctl(args, &chip);
    // With exceptions off, output that is not JSON yields a discarded value, for which is_object()
    // is false.
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    const bool differed = run.status == 1 && json.is_object() && json.contains("differences") &&
                          !json["differences"].empty();
    if (!lists && !differed) continue;
    const auto help = Ctl({"help", std::string(action->name)}, &chip).out;
    std::string flat;  // the help's lines joined, as it is wrapped
    for (const char c : help) flat += c == '\n' ? ' ' : c;
    // The text was flattened so that this sentence matches even when a line break falls between
    // two of its words.
    EXPECT_NE(flat.find("Exit status 1 when any differs."), std::string::npos)
        << action->name << (differed ? " differed:\n" : " lists differences:\n") << help;
  }
}

// JSON OUTPUT names every member a row's sample call prints under --json,
// with the row among those that give it.
TEST(CtlDocs, TheManualPageNamesEveryJsonMemberARowPrints) {
  const std::string page = test::ReadFile(QV_MANUALS_DIR "/qv4183ctl.1");
  // If the heading is absent, from + 1 wraps to 0, which is harmless because the assertion stops
  // the test before either position is used. If no section follows, substr simply runs to the end
  // of the page.
  const auto from = page.find("\n.SH JSON OUTPUT\n"), to = page.find("\n.SH ", from + 1);
  ASSERT_NE(from, std::string::npos);
  const std::string section = Unroff(page.substr(from, to - from));
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  int members = 0;
  for (const Action* action : Actions()) {
    sim::SimulatedPorts chip;
    std::vector<std::string> args{"--delay", "1", "--json"};
    for (const auto& w : test::SampleWords(*action, files)) args.push_back(w);
    const auto json = nlohmann::json::parse(Ctl(args, &chip).out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << action->name;
    for (const auto& [key, value] : json.items()) {
      if (key == "command" || key == "args" || key == "error") continue;
      ++members;
      const auto entry = section.find("\n.B " + key + "\n");
      ASSERT_NE(entry, std::string::npos) << action->name << " prints " << key;
      // An entry runs to the next line that starts with a dot, so the row names must come before
      // any further macro. Searching from entry + 1 steps over the entry's own .B line.
      const auto end = section.find("\n.", entry + 1);
      EXPECT_NE(section.substr(entry, end - entry).find(std::string(action->name) + ": "),
                std::string::npos)
          << key << " does not name " << action->name;
    }
  }
  // Guards against a pass in which no member was ever looked up.
  EXPECT_GT(members, 0);
}

}  // namespace
}  // namespace qv
