// "Record Script": clicks through every panel and both newer windows,
// recorded, saved, and replayed on a fresh simulated board by the saved
// script itself (qv4183ctl through its first line) and by Python: the
// replay's trace equals the clicks' trace, op for op.

#include <QComboBox>
#include <QSpinBox>
#include <algorithm>
#include <fstream>
#include <functional>

#include "script_fixture.h"

namespace qv {
namespace {

using test::Click;

class ScriptRecording : public test::ScriptTest {
 public:
  // One click, or more, on every panel of the main window and on both
  // newer windows, with boxes holding values beyond what a command line
  // takes (the link saturates them), files with a blank and a '#' in
  // their names, and reads as well as writes.
  void ClickThroughEverything() {
    auto& w = *window;
    w.setup->optSDR->setChecked(true);
    w.setup->chkDisIntRef->setChecked(true);
    Click(w.setup->cmdSetRegisters);

    Click(w.calibration->cmdReadCalMem);
    w.calibration->txtCalClk->setText("9");  // beyond CALCLK: the whole of RegCal
    Click(w.calibration->cmdSetCalClk);
    w.calibration->txtCalClk->setText("5");
    Click(w.calibration->cmdSetCalClk);
    Click(w.calibration->cmdGetCalClk);
    Click(w.calibration->cmdSelfCal);
    Click(w.calibration->cmdFuseXfer);

    w.memory->chkWriteSMEM->setChecked(true);
    w.memory->txtMemAddr->setText("300");  // saturates to 255
    w.memory->txtMemData->setText("77");
    Click(w.memory->cmdRWMem);
    w.memory->chkReadSMEM->setChecked(true);
    w.memory->txtMemAddr->setText("255");
    Click(w.memory->cmdRWMem);
    EXPECT_EQ(w.memory->txtMemData->text(), "77");
    w.memory->chkReadFMEM->setChecked(true);
    w.memory->txtMemAddr->setText("7");
    Click(w.memory->cmdRWMem);
    w.memory->chkUnCal->setChecked(true);
    Click(w.memory->cmdRWMem);
    w.memory->chkUnCal->setChecked(false);
    Click(w.memory->cmdRWMem);

    w.anyRegister->txtRegisterAddr->setText("1D");
    w.anyRegister->txtRegisterData->setText("33");
    Click(w.anyRegister->cmdWriteAnyReg);
    w.anyRegister->txtRegisterAddr->setText("25");   // saturates to 1F
    w.anyRegister->txtRegisterData->setText("1A5");  // saturates to FF
    Click(w.anyRegister->cmdWriteAnyReg);
    Click(w.anyRegister->cmdReadAnyReg);
    EXPECT_EQ(w.anyRegister->txtRegisterData->text(), "FF");

    answers = {QString::fromStdString(smem_saved.string())};
    Click(w.smemFile->cmdSMEM2FILE);
    answers = {QString::fromStdString(smem_to_load.string())};
    Click(w.smemFile->cmdFILE2SMEM);
    ASSERT_TRUE(take_offer);
    take_offer();  // the verify offered after a load

    w.sync->chkSyncMan->setChecked(true);
    Click(w.sync->cmdSyncSetMode);
    w.sync->optSyncSetQuad10->setChecked(true);
    w.sync->chkSyncExt->setChecked(true);
    Click(w.sync->cmdSyncSetQuad);
    Click(w.sync->cmdSyncReadQuad);
    Click(w.sync->cmdSyncUpd);
    Click(w.sync->cmdSyncAlrmStat);

    Click(w.cmdSWReset);
    Click(w.cmdHWReset);

    w.mnuRegisterMap->trigger();
    auto& map = *w.registerMapWindow;
    map.Select(0x0E);
    Click(map.cmdRead);
    Click(map.cmdReadAll);
    map.Select(0x1F);
    map.EditValue(0x5A);
    Click(map.cmdWrite);
    map.Select(0x1E);
    map.EditValue(0x12);
    map.Select(0x1D);
    map.EditValue(0x34);
    Click(map.cmdWriteModified);
    map.writeMode->setCurrentIndex(1);  // immediately
    map.Select(0x1C);
    map.EditValue(0x0F);
    map.writeMode->setCurrentIndex(0);
    map.filter->setText("RegCal");  // Auto Read polls what the filter shows
    map.PollOnce();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    map.filter->clear();
    config_answers = {QString::fromStdString(regs.string())};
    Click(map.cmdSaveConfig);
    config_answers = {QString::fromStdString(regs.string())};
    Click(map.cmdLoadConfig);
    config_answers = {QString::fromStdString(regs.string())};
    Click(map.cmdVerifyConfig);

    w.mnuCalibrationMemory->trigger();
    auto& memory = *w.calibrationMemoryWindow;
    memory.fromBox->setValue(3);
    memory.toBox->setValue(14);
    Click(memory.cmdReadBoth);
    Click(memory.cmdReadSmem);
    EXPECT_TRUE(memory.Smem()[14]);
  }

  // Runs a saved script with a trace into `replayed`.
  test::ProgramRun Replay(bool python, const test::fs::path& script,
                          const test::fs::path& replayed) {
    const QString path = QString::fromStdString(script.string());
    const QString trace_arg = QString::fromStdString(replayed.string());
    if (python) {
      // The saved script, with a trace given to every Board it makes.
      const QString wrapper =
          "import qv4183, runpy, sys\n"
          "Board = qv4183.Board\n"
          "qv4183.Board = lambda *a, **k: Board(*a, trace=sys.argv[2], **k)\n"
          "runpy.run_path(sys.argv[1], run_name='__main__')\n";
      return test::RunProgram(QV_PYTHON, {"-c", wrapper, path, trace_arg}, ReplayEnvironment());
    }
    // Run as it is: its first line starts qv4183ctl with the port's options.
    return test::RunProgram(path, {"--trace", trace_arg}, ReplayEnvironment());
  }

  void SetUp() override {
    ScriptTest::SetUp();
    std::ofstream load(smem_to_load);
    for (int location = 1; location <= 20; ++location)
      load << " " << (location * 11) % 256 << " \r\n";
  }

  test::fs::path smem_saved = dir / "saved cal #1.txt";
  test::fs::path smem_to_load = dir / "load #2.txt";
  test::fs::path regs = dir / "setup one.qvregs";
};

class RecordAndReplay : public ScriptRecording, public ::testing::WithParamInterface<int> {};

TEST_P(RecordAndReplay, TheSavedScriptReplaysTheClicksOpForOp) {
  const bool python = GetParam() == 1;
#ifndef QV_PYTHON_PATH
  if (python) GTEST_SKIP() << "built without the Python module";
#endif
  OpenTraced();
  StartRecording();
  ClickThroughEverything();
  const auto script = dir / (python ? "recorded.py" : "recorded.qvs");
  StopAndSave(GetParam(), script);
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  const auto clicked = ClickedOps();
  ASSERT_GT(clicked.size(), 10000u);

  // Each action a comment naming its window and control; reads marked. A
  // memory read writes the address registers: it does not only read.
  const std::string text = test::ReadFile(script);
  for (const char* comment :
       {"# Main window > Set Configuration Registers\n", "# Main window > CALCLK Set\n",
        "# Main window > Save SMEM to File\n", "# Main window > View > Register Map...",
        "# Register Map > Read All (reads only)\n", "# Register Map > Write Modified\n",
        "# Register Map > Auto Read (reads only)\n", "# Calibration Memory > Read Both\n"}) {
    EXPECT_NE(text.find(comment), std::string::npos) << comment << "\n" << text;
  }
  EXPECT_TRUE(test::fs::status(script).permissions() ==
              (test::fs::status(script).permissions() | test::fs::perms::owner_exec))
      << "a new script runs as it is";

  const auto replayed = dir / "replay.trace";
  const test::ProgramRun run = Replay(python, script, replayed);
  ASSERT_EQ(run.status, 0) << run.err << "\n" << text;
  const auto replay = test::TraceOps(replayed);
  ASSERT_EQ(replay.size(), clicked.size());
  EXPECT_TRUE(replay == clicked) << "the replay differs from the clicks";
}

// Recorded on LPT2: the script says so at the top and replays there, on
// the same ports op for op.
class RecordOnLpt2 : public ScriptRecording, public ::testing::WithParamInterface<int> {};

TEST_P(RecordOnLpt2, TheScriptRunsOnThePortItWasRecordedOn) {
  const bool python = GetParam() == 1;
#ifndef QV_PYTHON_PATH
  if (python) GTEST_SKIP() << "built without the Python module";
#endif
  OpenTraced();
  window->mnuLPT2->trigger();
  StartRecording();
  Click(window->cmdSWReset);
  window->anyRegister->txtRegisterAddr->setText("1f");
  window->anyRegister->txtRegisterData->setText("5a");
  Click(window->anyRegister->cmdWriteAnyReg);
  Click(window->anyRegister->cmdReadAnyReg);
  Click(window->calibration->cmdReadCalMem);
  const auto script = dir / (python ? "lpt2.py" : "lpt2.qvs");
  StopAndSave(GetParam(), script);
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  const auto clicked = ClickedOps();
  const auto on = [](std::uint16_t port) {
    return [port](const PortOp& op) { return op.port == port; };
  };
  ASSERT_TRUE(std::any_of(clicked.begin(), clicked.end(), on(kLPT2 + 2)));
  ASSERT_TRUE(std::none_of(clicked.begin(), clicked.end(), on(kLPT1 + 2)));
  const std::string text = test::ReadFile(script);
  const auto replayed = dir / "replay.trace";
  const test::ProgramRun run = Replay(python, script, replayed);
  ASSERT_EQ(run.status, 0) << run.err << "\n" << text;
  EXPECT_TRUE(test::TraceOps(replayed) == clicked) << "the replay ran elsewhere:\n" << text;
}

// Cancel part way: what the action sent before it stopped is recorded, and
// the saved script sends exactly that.
class CancelledRecording : public ScriptRecording {
 public:
  static void Save(CancelledRecording& t) {
    t.answers = {QString::fromStdString(t.smem_saved.string())};
    Click(t.window->smemFile->cmdSMEM2FILE);
  }
  static void Load(CancelledRecording& t) {
    t.answers = {QString::fromStdString(t.smem_to_load.string())};
    Click(t.window->smemFile->cmdFILE2SMEM);
  }
  static void ReadAll(CancelledRecording& t) {
    t.window->mnuRegisterMap->trigger();
    Click(t.window->registerMapWindow->cmdReadAll);
  }
  static void ReadBoth(CancelledRecording& t) {
    t.window->mnuCalibrationMemory->trigger();
    Click(t.window->calibrationMemoryWindow->cmdReadBoth);
  }
};

struct CancelCase {
  const char* name;
  int writes;  // port writes before Cancel is pressed
  std::function<void(CancelledRecording&)> click;
  const char* sent_row;  // the row of the lines it sent
  int whole;             // the lines that send, had it run to the end
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

class CancelPartWay : public CancelledRecording,
                      public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelPartWay, TheScriptSendsWhatWasSentBeforeTheCancel) {
  const auto& c = GetParam();
  OpenTraced();
  StartRecording();
  test::CancelAfter cancel(c.writes, window->cmdCancel);
  session->AddObserver(&cancel);
  c.click(*this);
  session->RemoveObserver(&cancel);
  const auto script = dir / "cancelled.qvs";
  messages.clear();  // the cancelled action said so
  StopAndSave(0, script);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  const int sent = window->recorder.CommandCount();
  const auto clicked = ClickedOps();
  const std::string text = test::ReadFile(script);
  EXPECT_NE(text.find("cancelled after"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("\n") + c.sent_row + " "), std::string::npos)
      << text.substr(0, 1500);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, c.whole) << "a part, not the whole";
  EXPECT_FALSE(test::fs::exists(smem_saved)) << "a cancelled save writes no file";

  const auto replayed = dir / "replay.trace";
  const auto run =
      test::RunProgram(QString::fromStdString(script.string()),
                       {"--trace", QString::fromStdString(replayed.string())}, ReplayEnvironment());
  ASSERT_EQ(run.status, 0) << run.err << text;
  EXPECT_TRUE(test::TraceOps(replayed) == clicked) << text;
  EXPECT_FALSE(clicked.empty());
}

// The window loads an SMEM file without values (it sends nothing) where
// qv4183ctl refuses one: no line for it, so the rest of the script runs.
TEST_F(CancelledRecording, AnActionQv4183ctlWouldRefuseIsNoLineAndTheRestStillRuns) {
  OpenTraced();
  StartRecording();
  Click(window->cmdSWReset);
  std::ofstream(smem_to_load, std::ios::trunc) << "";
  Load(*this);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  Click(window->cmdHWReset);
  const auto script = dir / "refused.qvs";
  StopAndSave(0, script);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("qv4183ctl refuses its line")) << messages[0].toStdString();
  const auto clicked = ClickedOps();
  const std::string text = test::ReadFile(script);
  EXPECT_EQ(text.find("\nsmem-load "), std::string::npos) << text;
  const auto replayed = dir / "replay.trace";
  const auto run =
      test::RunProgram(QString::fromStdString(script.string()),
                       {"--trace", QString::fromStdString(replayed.string())}, ReplayEnvironment());
  ASSERT_EQ(run.status, 0) << run.err << text;
  EXPECT_FALSE(clicked.empty());
  EXPECT_TRUE(test::TraceOps(replayed) == clicked) << text;
}

INSTANTIATE_TEST_SUITE_P(
    LongActions, CancelPartWay,
    ::testing::Values(
        CancelCase{"SaveSmemToFile", 1500, CancelledRecording::Save, "smem-read", 132},
        CancelCase{"LoadFileIntoSmem", 1000, CancelledRecording::Load, "smem-write", 20},
        CancelCase{"RegisterMapReadAll", 400, CancelledRecording::ReadAll, "reg-read", 32},
        CancelCase{"CalibrationMemoryReadBoth", 25000, CancelledRecording::ReadBoth, "fmem-read",
                   264}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Forms, RecordOnLpt2, ::testing::Values(0, 1), [](const auto& info) {
  return info.param == 0 ? std::string("Qv4183ctl") : std::string("Python");
});

INSTANTIATE_TEST_SUITE_P(Forms, RecordAndReplay, ::testing::Values(0, 1), [](const auto& info) {
  return info.param == 0 ? std::string("Qv4183ctl") : std::string("Python");
});

}  // namespace
}  // namespace qv
