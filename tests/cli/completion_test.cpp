// The three programs' bash completion as written at build time, loaded
// the way bash-completion loads it on the first Tab (from a completions
// folder, by the program's name) and run on the words bash splits a line
// into ("=" and ":" are words of their own).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/action_catalogue.h"
#include "session/script_text.h"
#include "support/shell.h"
#include "support/temp_files.h"

namespace qv {
namespace {

// Checks which words a Tab press offers for each of the three programs, by running their
// completion functions in a real bash. The fixture builds a small folder of files and a hosts
// file, and `Offered` fills in the variables bash would set, calls the function and returns the
// sorted offers as one string. One test compares a table of typed lines with expected offers;
// another derives the expectations from `Actions()`, so new catalogue rows are covered without an
// edit here. The last test runs shellcheck over the same scripts and needs no fixture.
const std::string kLibrary = "/usr/share/bash-completion/bash_completion";

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no case fails merely because the
    // loader is absent.
    if (!std::filesystem::exists(kLibrary)) GTEST_SKIP() << "bash-completion is not installed";
    std::filesystem::create_directory(work);
    // Two names share the prefix "t" and part at the second letter, so "t" must offer both and
    // "tr" just one; the third has a space, to show that a name stays one item.
    for (const char* name : {"trace.txt", "tune.qvregs", "my trace.vcd"})
      std::ofstream(work / name);
    // It lies beside `work`, not in it, so file name completion never offers it; the shell reaches
    // it as ../hosts.
    std::ofstream(dir / "hosts") << "192.0.2.7 labboard\n";
  }

  // What `program`'s completion offers for `words` (the last one being
  // completed), sorted, items joined with '|'.
  std::string Offered(const std::string& program, const std::vector<std::string>& words) {
    // `array` is shell source for COMP_WORDS, quoted word by word; `line` is the text as typed,
    // for COMP_LINE.
    std::string array = program, line = program;
    for (std::size_t k = 0; k < words.size(); ++k) {
      // Quoting keeps an empty last word as an array element; without it the word being completed
      // would vanish.
      array += " " + ShellWord(words[k]);
      // "=" and ":" attach to both neighbours: {"--trace", "=", "tr"} is three words in the array
      // but reads "--trace=tr" in the line.
      const bool joined = words[k] == "=" || words[k] == ":" ||
                          (k > 0 && (words[k - 1] == "=" || words[k - 1] == ":"));
      line += (joined ? "" : " ") + words[k];
    }
    // The program is element 0 of COMP_WORDS, so words.size() is the index of the last word: 3 for
    // {"--trace", "=", "tr"}. Each "; true" lets the && chain go on whatever the call before it
    // returned. The whole script is quoted once more, so that the outer shell leaves its $ and
    // quotes to the inner bash.
    const auto run =
        test::RunShell("cd " + ShellWord(work.string()) +
                       " && HOSTFILE=../hosts HOME=" + ShellWord(dir.Path().string()) +
                       " BASH_COMPLETION_USER_DIR=" QV_COMPLETIONS_PARENT " bash -c " +
                       // The loader answers 124, "try again", once it has loaded a script.
                       ShellWord("source " + kLibrary + " && { _completion_loader " + program +
                                 "; true; } && fn=$(complete -p " + program +
                                 " | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p') && COMP_WORDS=(" +
                                 array + ") && COMP_CWORD=" + std::to_string(words.size()) +
                                 " && COMP_LINE=" + ShellWord(line) +
                                 " && COMP_POINT=${#COMP_LINE} && { \"$fn\" " + program +
                                 "; true; } && printf '%s\\n' \"${COMPREPLY[@]}\" | sort"));
    std::istringstream out(run.out);
    std::string offered;
    for (std::string item; std::getline(out, item);) {
      // With no offers printf still prints one blank line; dropping it makes the result "".
      if (!item.empty()) offered += (offered.empty() ? "" : "|") + item;
    }
    return offered;
  }

  // Must stay declared before `work`, whose initializer uses it.
  test::TempDir dir;
  std::filesystem::path work = dir / "work";  // what file names complete from
};

TEST_F(Completion, EachPlaceOffersWhatItTakes) {
  // In the order `sort` gives, since the comparison is of whole strings.
  const std::string files = "my trace.vcd|trace.txt|tune.qvregs";
  struct Case {
    std::string program;
    std::vector<std::string> words;
    std::string offered;
  };
  // An empty last word stands for Tab after a space, and an empty `offered` means that nothing may
  // be suggested there.
  const Case cases[] = {
      {"qv4183ctl", {"--ftdi-pins", ""}, "sclk=0,mosi=1,miso=2,cs=3"},
      {"qv4183ctl", {"check", ""}, ""},
      {"qv4183ctl", {"--trace", "=", ""}, files},
      {"qv4183ctl", {"--trace", "=", "t"}, "trace.txt|tune.qvregs"},
      {"qv4183ctl", {"--trace", "=", "tr"}, "trace.txt"},
      {"qv4183ctl", {"--vcd", "=", ""}, files},
      {"qv4183ctl", {"--vcd", "=", "my"}, "my trace.vcd"},
      {"qv4183ctl", {"--vcd", "'my t"}, "my trace.vcd"},
      {"qv4183ctl", {"--trace", "tu"}, "tune.qvregs"},
      {"qv4183ctl", {"regs-load", "tu"}, "tune.qvregs"},
      {"qv4183ctl", {"smem-save", "my"}, "my trace.vcd"},
      {"qv4183ctl", {"--ftdi", "=", "i"}, ""},
      {"qv4183ctl", {"--ftdi", "reg-r"}, "reg-read"},
      {"qv4183ctl", {"--ftdi-pins", "sclk=4", "reg-w"}, "reg-write"},
      {"qv4183ctl", {"calstat", "calclk-"}, "calclk-get|calclk-set"},
      {"qv4183ctl", {"--del"}, "--delay"},
      {"qv4183ctl", {"--delay", "=", "3"}, "32767"},
      {"qv4183ctl", {"uncal", ""}, "off|on"},
      {"qv4183ctl", {"uncal", "on", "sync-"}, "sync-alarm|sync-mode|sync-upd"},
      {"qv4183ctl", {"reg-write", "1f", ""}, ""},
      {"qv4183ctl", {"reg-write", "1f", "a5", "du"}, "dump"},
      {"qv4183ctl", {"config", "sdr,sl"}, "sdr,sleep"},
      {"qv4183ctl", {"help", "smem-v"}, "smem-verify"},
      {"qv4183ctl", {"--remote", "lab"}, "labboard"},
      {"qv4183ctl", {"--remote", "=", ""}, "labboard"},
      {"qv4183ctl", {"--remote", "dum"}, ""},
      {"qv4183ctl", {"--remote", "labboard", "reg-r"}, "reg-read"},
      {"qv4183ctl", {"-f", "tr"}, "trace.txt"},
      {"qv4183-panel", {"--remote", "lab"}, "labboard"},
      {"qv4183-panel", {"--trace", "=", "tr"}, "trace.txt"},
      {"qv4183-panel", {"tu"}, "tune.qvregs"},
      {"qv4183-panel", {"--sim"}, "--sim-state|--simulate"},
      {"qv4183-panel", {"--json"}, ""},
      {"qv4183-server", {"--max-c"}, "--max-clients"},
      {"qv4183-server", {"--vx"}, "--vxi11"},
      {"qv4183-server", {"--secret-file", "=", "tr"}, "trace.txt"},
      {"qv4183-server", {"--vcd", "my"}, "my trace.vcd"},
      {"qv4183-server", {"--remote"}, ""},
      {"qv4183-server", {"reg-"}, ""},
  };
  for (const auto& c : cases) {
    std::string line = c.program;
    for (const auto& w : c.words) line += " " + w;
    EXPECT_EQ(Offered(c.program, c.words), c.offered) << line;
  }
}

// Every row is a command and each of its arguments is offered what it
// takes: no other edit of the completion for a new row.
TEST_F(Completion, EveryRowAndEachOfItsArgumentsIsCompleted) {
  for (const Action* action : Actions()) {
    const std::string name(action->name);
    // Equality also demands that no other command begins with this whole name, as it would be
    // offered too.
    EXPECT_EQ(Offered("qv4183ctl", {name}), name);
    // Grows by one word per argument, so each is completed behind valid values for those before
    // it.
    std::vector<std::string> words{name};
    for (const auto& argument : action->arguments) {
      std::vector<std::string> choices;
      for (const auto c : argument.choices) choices.emplace_back(c);
      // On/off and file arguments replace the catalogue's choices, flags add "none" to them, and
      // the other kinds keep them as they are, possibly empty.
      switch (argument.kind) {
        case ArgKind::OnOff: choices = {"off", "on"}; break;
        case ArgKind::Flags: choices.emplace_back("none"); break;
        case ArgKind::FileToRead:
        case ArgKind::FileToWrite: choices = {"my trace.vcd", "trace.txt", "tune.qvregs"}; break;
        case ArgKind::Choice:
        case ArgKind::Hex:
        case ArgKind::Decimal: break;
      }
      // `Offered` returns sorted items, so the expected ones need the same order.
      std::sort(choices.begin(), choices.end());
      std::string expected;
      for (const auto& c : choices) expected += (expected.empty() ? "" : "|") + c;
      words.emplace_back("");
      EXPECT_EQ(Offered("qv4183ctl", words), expected) << name << " " << argument.usage;
      // Fills the place just tested so that the next round reaches the following argument: an
      // on/off argument becomes "off", one without choices "1".
      words.back() = choices.empty() ? "1" : choices.front();
    }
  }
}

TEST(CompletionScript, ShellcheckFindsNothing) {
  if (test::RunShell("command -v shellcheck").status != 0)
    GTEST_SKIP() << "shellcheck is not installed";
  for (const char* program : {"qv4183ctl", "qv4183-panel", "qv4183-server"}) {
    // Findings are sent to standard output too, so a failure can show them; shellcheck exits with
    // 0 only when it reports none.
    const auto run =
        test::RunShell("shellcheck --shell=bash " QV_COMPLETIONS_PARENT "/completions/" +
                       std::string(program) + " 2>&1");
    EXPECT_EQ(run.status, 0) << program << ":\n" << run.out;
  }
}

}  // namespace
}  // namespace qv
