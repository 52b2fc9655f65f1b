// "Run Script...": a qv4183ctl -f script run in the window sends what
// qv4183ctl sends for it, is checked whole before anything is sent, stops
// at a line that fails and names it, and stops where Cancel is pressed.

#include <fstream>
#include <sstream>

#include "cli/ctl.h"
#include "link/hex_text.h"
#include "script_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct CtlRun {
  int status;
  std::string err;
  std::vector<PortOp> ops;
};

class RunScript : public test::ScriptTest {
 protected:
  fs::path Script(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    std::ofstream(path) << text;
    return path;
  }
  void RunInWindow(const fs::path& script) {
    config_answers = {QString::fromStdString(script.string())};
    window->mnuRunScript->trigger();
  }
  // qv4183ctl -f on a fresh simulated board, with the window's delay.
  CtlRun Ctl(const fs::path& script) {
    const auto replayed = dir / "ctl.trace";
    std::ostringstream out, err;
    const int status = ctl::Main({"--simulate", "--delay", std::to_string(kDelay), "--trace",
                                  replayed.string(), "-f", script.string()},
                                 out, err, nullptr);
    return {status, err.str(), test::TraceOps(replayed)};
  }
};

// Checked whole first, as qv4183ctl -f checks it: the line is named and
// nothing reaches the port.
TEST_F(RunScript, ABadLineIsRefusedBeforeAnythingIsSent) {
  const auto bad_smem = Script("bad.txt", " 1 \r\n x \r\n");
  struct Case {
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"sw-reset\nreg-read 1f\nfrobnicate 1\n", "line 3: unknown command \"frobnicate\""},
      {"# a comment\nreg-write 1f 1ff\n", "line 2: reg-write: DATA \"1ff\" is outside 00..FF"},
      {"sw-reset\n\nsmem-load " + (dir / "absent.txt").string() + "\n", "line 3: smem-load"},
      {"sw-reset\nsmem-load " + bad_smem.string() + "\n", "line 2"},
      {"reg-read \"1f\n", "line 1: a quote is not closed"},
      {"reg-read 1f reg-read 1e\n", "one command a line"},
      {"# nothing to send\n", "holds no command"},
  };
  for (const auto& c : cases) {
    messages.clear();
    port.Clear();
    RunInWindow(Script("bad.qvs", c.text));
    ASSERT_EQ(messages.size(), 1) << c.text;
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(c.says))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("Nothing was sent")) << messages[0].toStdString();
    EXPECT_TRUE(port.Ops().empty()) << c.text;
  }
  messages.clear();
  RunInWindow(dir / "no such script.qvs");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("cannot read the script")) << messages[0].toStdString();
  EXPECT_TRUE(port.Ops().empty());
}

TEST_F(RunScript, AScriptSendsInTheWindowWhatQv4183ctlSendsForIt) {
  OpenTraced();
  StartRecording();
  const auto saved = dir / "cal #1.txt";
  const auto script = Script("setup.qvs",
                             "#!/usr/bin/env -S qv4183ctl --simulate -f\n"
                             "config sdr,extref   # DDR off\n"
                             "reg-write 1f a5\n"
                             "\n"
                             "reg-read 0x1F\n"
                             "smem-write 3 200\n"
                             "smem-save \"" +
                                 saved.string() +
                                 "\"\n"
                                 "smem-verify \"" +
                                 saved.string() +
                                 "\"\n"
                                 "quad-set 11 off\n"
                                 "dump\n");
  RunInWindow(script);
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains("all 8 line(s) ran")) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains("reg-read: A5")) << "what the lines print";
  EXPECT_EQ(Chip().Peek(0x1F), 0xA5);
  // Recorded like any action, named by the script's line.
  const auto& recorded = window->recorder.Actions();
  ASSERT_EQ(recorded.size(), 8u);
  EXPECT_EQ(recorded[1].source, "Script setup.qvs > line 3");
  EXPECT_EQ(recorded[2].source, "Script setup.qvs > line 5");
  const auto in_window = ClickedOps();
  const CtlRun ctl = Ctl(script);
  EXPECT_EQ(ctl.status, 0) << ctl.err;
  ASSERT_FALSE(in_window.empty());
  EXPECT_TRUE(in_window == ctl.ops);
}

// A line that does not end well stops the script there, as qv4183ctl -f stops.
TEST_F(RunScript, ALineThatFailsStopsThereAndIsNamed) {
  OpenTraced();
  const auto differs = Script("differs.txt", " 1 \r\n 2 \r\n 3 \r\n");
  const auto script = Script(
      "verify.qvs", "reg-write 1f a5\nsmem-verify " + differs.string() + "\nreg-write 1e 11\n");
  RunInWindow(script);
  ASSERT_EQ(messages.size(), 1) << told.join("\n").toStdString();
  EXPECT_TRUE(messages[0].contains("line 2: smem-verify: 3 SMEM location(s) differ"))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("2 of 3 line(s)")) << messages[0].toStdString();
  EXPECT_EQ(Chip().Peek(0x1E), 0) << "the line after it was not sent";
  const auto in_window = ClickedOps();
  const CtlRun ctl = Ctl(script);
  EXPECT_EQ(ctl.status, 1);
  EXPECT_TRUE(in_window == ctl.ops);
}

// Cancel between lines, and inside a line that goes through many locations.
TEST_F(RunScript, CancelStopsPartWayAndTheRestIsNotSent) {
  struct Case {
    std::string text;
    int writes;  // port writes before Cancel is pressed
    const char* says;
  };
  const auto saved = dir / "saved.txt";
  std::string reads;
  for (int i = 0; i < 40; ++i)
    reads += "reg-read " + HexByte(static_cast<std::uint8_t>(i % 32)) + "\n";
  const Case cases[] = {
      {reads, 300, "Cancelled before line "},
      {"sw-reset\nsmem-save " + saved.string() + "\nreg-write 1e 11\n", 2000,
       "Cancelled in line 2 (smem-save)"},
  };
  for (const auto& c : cases) {
    OpenTraced();
    StartRecording();
    test::CancelAfter cancel(c.writes, window->cmdCancel);
    session->AddObserver(&cancel);
    RunInWindow(Script("long.qvs", c.text));
    session->RemoveObserver(&cancel);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(c.says)) << messages[0].toStdString();
    EXPECT_EQ(Chip().Peek(0x1E), 0) << "nothing after the cancel was sent";
    EXPECT_FALSE(fs::exists(saved)) << "a cancelled save writes no file";
    // What ran is recorded; its script sends exactly what the window sent.
    const auto recorded = dir / "what ran.qvs";
    StopAndSave(0, recorded);
    const auto in_window = ClickedOps();
    const CtlRun ctl = Ctl(recorded);
    EXPECT_EQ(ctl.status, 0) << ctl.err;
    EXPECT_FALSE(in_window.empty());
    EXPECT_TRUE(in_window == ctl.ops) << test::ReadFile(recorded);
    messages.clear();
  }
}

}  // namespace
}  // namespace qv
