// The script window: lines as they come, Stop and Record, Clear, Copy,
// Save As through the atomic save, and what a script cannot repeat said
// before it is relied on.

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <fstream>

#include "script_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::Click;

class ScriptWindowTest : public test::ScriptTest {};

TEST_F(ScriptWindowTest, LinesComeAsTheActionsRunAndStopClearCopyDoWhatTheySay) {
  OpenTraced();
  StartRecording();
  auto& script = *window->scriptWindow;
  EXPECT_TRUE(window->mnuRecordScript->isChecked());
  EXPECT_FALSE(script.cmdRecord->isEnabled());
  Click(window->cmdSWReset);
  EXPECT_TRUE(script.lines->toPlainText().endsWith("# Main window > SW Reset\nsw-reset"))
      << script.lines->toPlainText().toStdString();

  Click(script.cmdStop);
  EXPECT_FALSE(window->mnuRecordScript->isChecked());
  Click(window->cmdHWReset);  // not recorded, but the gap is marked
  Click(script.cmdRecord);
  window->anyRegister->txtRegisterAddr->setText("1f");
  Click(window->anyRegister->cmdReadAnyReg);
  const QString text = script.lines->toPlainText();
  EXPECT_FALSE(text.contains("hw-reset")) << text.toStdString();
  EXPECT_TRUE(
      text.contains("# Record Script (not repeated: 1 action(s) ran while the recording "
                    "was stopped and are not in this script)\n# Main window > HexData Get "
                    "(reads only)\nreg-read 1F"))
      << text.toStdString();
  EXPECT_TRUE(script.note->text().contains("3 action(s), 2 line(s)"))
      << script.note->text().toStdString();
  EXPECT_TRUE(script.note->text().contains("Not repeated by the script: Record Script"))
      << script.note->text().toStdString();

  Click(script.cmdCopy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), script.Text());
  script.form->setCurrentIndex(1);
  EXPECT_TRUE(script.lines->toPlainText().contains("    board.reg_read(0x1F)"));
  EXPECT_TRUE(script.Text().contains("with qv4183.Board(simulate=True, delay=3) as board:"));

  Click(script.cmdClear);
  EXPECT_TRUE(window->recorder.Actions().empty());
  EXPECT_TRUE(window->recorder.Recording()) << "Clear keeps recording";
  EXPECT_TRUE(script.Text().endsWith("    pass\n"))
      << "an empty recording is still a script that runs";
  window->mnuRecordScript->trigger();
  EXPECT_FALSE(window->recorder.Recording()) << "the menu item stops a recording too";
}

TEST_F(ScriptWindowTest, SaveAsLeavesAReadOnlyFileAndSaysWhatTheScriptCannotRepeat) {
  OpenTraced();
  StartRecording();
  Click(window->cmdSWReset);
  const auto kept = dir / "kept.qvs";
  std::ofstream(kept) << "sw-reset\n";
  fs::permissions(kept, fs::perms::owner_read);
  StopAndSave(0, kept);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("read-only")) << messages[0].toStdString();
  EXPECT_EQ(test::ReadFile(kept), "sw-reset\n");

  // Sent without a line that repeats it, and on another port.
  messages.clear();
  Click(window->scriptWindow->cmdRecord);
  window->mnuCheckConnection->trigger();
  window->mnuLPT2->trigger();
  Click(window->cmdSWReset);
  window->mnuLPT1->trigger();
  const auto saved = dir / "gaps.qvs";
  StopAndSave(0, saved);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("does not send all")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("Check Connection")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("it ran on LPT2 0x278")) << messages[0].toStdString();
  const std::string text = test::ReadFile(saved);
  EXPECT_NE(text.find("# Main window > PortAddr > LPT2 = &H278 (window only"), std::string::npos)
      << text;
  EXPECT_TRUE(fs::status(saved).permissions() ==
              (fs::status(saved).permissions() | fs::perms::owner_exec));
}

// The first line as the kernel and env(1) read it: every option arrives as
// one argument, whatever it holds.
TEST_F(ScriptWindowTest, TheFirstLineHandsThePortOptionsOnWhole) {
  SessionOptions options;
  options.backend_values = {{"device", (dir / "no port 'here' $HOME #1").string()}};
  options.delay = 77;
  Open(Board::Real, options);  // the port fails; the window goes on without one
  StartRecording();
  const auto script = dir / "device.qvs";
  StopAndSave(0, script);
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  // A qv4183ctl that prints what it was given.
  const auto bin = dir / "bin";
  fs::create_directory(bin);
  std::ofstream(bin / "qv4183ctl") << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done\n";
  fs::permissions(bin / "qv4183ctl", fs::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PATH", QString::fromStdString(bin.string()) + ":" + env.value("PATH"));
  const auto run = test::RunProgram(QString::fromStdString(script.string()), {}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "--device\n" + options.backend_values.at("device") + "\n--delay\n77\n-f\n" +
                         script.string() + "\n");
}

// An action that did not end well keeps its mark: the comment says so, and
// Save As of a qv4183ctl script warns that the script stops there.
TEST_F(ScriptWindowTest, AVerifyThatFoundDifferencesIsWhereTheSavedScriptStops) {
  OpenTraced();
  StartRecording();
  const auto config = dir / "differs.qvregs";
  std::ofstream(config) << "0x1F 0xA5\n";
  window->mnuRegisterMap->trigger();
  config_answers = {QString::fromStdString(config.string())};
  Click(window->registerMapWindow->cmdVerifyConfig);
  ASSERT_EQ(window->recorder.Actions().back().ended, Outcome::Differs);
  for (const int form : {0, 1}) {
    messages.clear();
    window->scriptWindow->form->setCurrentIndex(form);
    const auto script = dir / (form == 0 ? "verify.qvs" : "verify.py");
    config_answers = {QString::fromStdString(script.string())};
    Click(window->scriptWindow->cmdSaveAs);
    const std::string text = test::ReadFile(script);
    EXPECT_NE(
        text.find("# Register Map > Verify Configuration (reads only; it ended: 1 register(s) "
                  "differ from"),
        std::string::npos)
        << text;
    const bool warned = messages.join("\n").contains(
        "Register Map > Verify Configuration: it did not end well, and qv4183ctl -f stops there");
    EXPECT_EQ(warned, form == 0) << messages.join("\n").toStdString();
  }
}

// The Board's keyword arguments as Python takes them: a simulated chip on
// LPT2 opens; an adapter that is not there is an OSError, not a wrong keyword.
TEST(ScriptText, ThePythonBoardTakesThePortsOptionsAsItsKeywords) {
#ifndef QV_PYTHON_PATH
  GTEST_SKIP() << "built without the Python module";
#else
  struct Case {
    std::string backend, device, pins;
    std::int16_t base;
    const char* error;  // what Python raises (qv4183.PortError, an OSError, not a wrong keyword);
                        // null: it runs
  };
  const Case cases[] = {
      {"simulated", "", "", kLPT2, nullptr},
      {"ftdi", "s:NO-SUCH-ADAPTER", "sclk=4,mosi=5,miso=6,cs=7", kLPT1,
       "PortError: LPT1: Cannot open FTDI adapter s:NO-SUCH-ADAPTER"},
      {"ppdev", "/nonexistent/parport5", "", kLPT1,
       "Error: [Errno 2] LPT1: Port 0x378 on /nonexistent/parport5"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    ScriptHeader header{"test", "test port", {}, c.base, {}, {}};
    header.options.backend_name = c.backend;
    // Under the names of the row's options: a device, or an adapter and its pins.
    if (c.backend == std::string("ftdi")) {
      header.options.backend_values = {{"ftdi", c.device}, {"ftdi_pins", c.pins}};
    } else if (!std::string(c.device).empty()) {
      header.options.backend_values = {{"device", c.device}};
    }
    header.options.delay = 5;
    const auto script = dir / "board.py";
    std::ofstream(script) << ScriptText(ScriptForm::Python, {}, header);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONPATH", QV_PYTHON_PATH);
    const auto run = test::RunProgram(QV_PYTHON, {QString::fromStdString(script.string())}, env);
    if (!c.error) {
      EXPECT_EQ(run.status, 0) << c.backend << ": " << run.err;
      continue;
    }
    EXPECT_NE(run.status, 0) << c.backend;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.backend << ": " << run.err;
    EXPECT_EQ(run.err.find("TypeError"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ValueError"), std::string::npos) << run.err;
  }
#endif
}

}  // namespace
}  // namespace qv
