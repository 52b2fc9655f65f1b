// "Run Script...": a qv4183ctl -f script run in the window sends what
// qv4183ctl sends for it, is checked whole before anything is sent, stops
// at a line that fails and names it, and stops where Cancel is pressed.

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/ctl.h"
#include "device/register_map.h"
#include "link/hex_text.h"
#include "panel/shape_indicator.h"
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
  // What the last run printed, in the script window.
  QString Results() const {
    if (!window->scriptWindow || !window->scriptWindow->results->isVisibleTo(window->scriptWindow))
      return "<no results shown>";
    return window->scriptWindow->results->toPlainText();
  }
  // Every control of the main window's panels: its text or state.
  QStringList Controls() const {
    QStringList shown;
    for (QWidget* w : window->Client()->findChildren<QWidget*>()) {
      if (auto* box = qobject_cast<QLineEdit*>(w)) shown << box->text();
      if (auto* check = qobject_cast<QCheckBox*>(w))
        shown << check->text() + "=" + QString::number(check->checkState());
      if (auto* option = qobject_cast<QRadioButton*>(w))
        shown << option->text() + (option->isChecked() ? " on" : " off");
      if (auto* shape = dynamic_cast<panel::ShapeIndicator*>(w)) shown << shape->Fill().name();
    }
    return shown;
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
  EXPECT_TRUE(told.isEmpty()) << "no box to dismiss: " << told.join("\n").toStdString();
  const QString results = Results();
  EXPECT_TRUE(results.startsWith("\"setup.qvs\": all 8 line(s) ran.")) << results.toStdString();
  EXPECT_TRUE(results.contains("\nline 5: reg-read 1F: A5\n")) << "with line and address";
  EXPECT_TRUE(results.contains("\nline 10: dump: 1F A5")) << results.toStdString();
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

// After a script the controls show what its lines read or set, as the same
// clicks leave them: the CALCLK box, the indicators, the sync boxes, the
// quadrant, the memory and register boxes, the configuration.
TEST_F(RunScript, AfterAScriptTheControlsShowWhatItsLinesReadOrSet) {
  OpenTraced();
  const QStringList before = Controls();
  RunInWindow(Script("state.qvs",
                     "calclk-set 7\nsync-mode on off\nquad-set 10 off\ncalstat\nsmem-write 3 200\n"
                     "smem-read 5\nreg-write 1d 3c\nreg-read 1f\nconfig sdr,extref\n"));
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  const QStringList scripted = Controls();
  EXPECT_NE(scripted, before);
  EXPECT_EQ(window->calibration->txtCalClk->text(), "7");
  EXPECT_TRUE(window->sync->optSyncSetQuad10->isChecked());
  EXPECT_TRUE(window->sync->chkSyncMan->isChecked());

  OpenTraced();
  auto& w = *window;
  w.calibration->txtCalClk->setText("7");
  w.calibration->cmdSetCalClk->click();
  w.sync->chkSyncMan->setChecked(true);
  w.sync->cmdSyncSetMode->click();
  w.sync->optSyncSetQuad10->setChecked(true);
  w.sync->cmdSyncSetQuad->click();
  w.calibration->cmdReadCalMem->click();
  w.memory->chkWriteSMEM->setChecked(true);
  w.memory->txtMemAddr->setText("3");
  w.memory->txtMemData->setText("200");
  w.memory->cmdRWMem->click();
  w.memory->chkReadSMEM->setChecked(true);
  w.memory->txtMemAddr->setText("5");
  w.memory->cmdRWMem->click();
  w.anyRegister->txtRegisterAddr->setText("1D");
  w.anyRegister->txtRegisterData->setText("3C");
  w.anyRegister->cmdWriteAnyReg->click();
  w.anyRegister->txtRegisterAddr->setText("1F");
  w.anyRegister->cmdReadAnyReg->click();
  w.setup->optSDR->setChecked(true);
  w.setup->chkDisIntRef->setChecked(true);
  w.setup->cmdSetRegisters->click();
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  EXPECT_EQ(Controls(), scripted) << "clicks:\n"
                                  << Controls().join("\n").toStdString() << "\nscript:\n"
                                  << scripted.join("\n").toStdString();
}

// After a script the register map and the calibration memory view show
// what its lines left on the chip: what a reset, a load or a command set is
// shown, and what a line cannot tell (CALSTAT after an SMEM load, SMEM after
// a self-calibration) is marked with the line's row until it is read.
TEST_F(RunScript, AfterAScriptTheSideWindowsShowWhatItsLinesLeftOnTheChip) {
  OpenTraced();
  window->mnuRegisterMap->trigger();
  window->mnuCalibrationMemory->trigger();
  auto& map = *window->registerMapWindow;
  auto& view = *window->calibrationMemoryWindow;
  view.fromBox->setValue(1);
  view.toBox->setValue(8);
  RunInWindow(Script("worked.qvs", "reg-write 00 19\nreg-write 02 84\nreg-write 1f a5\n"));
  map.cmdReadAll->click();
  view.cmdReadSmem->click();
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  const auto smem = Script("three.txt", "11\n22\n33\n");
  const auto config = Script("four.qvregs", "0x00 0x01\n0x02 0x80\n0x0E 0x03\n0x1F 0x5A\n");
  struct Case {
    std::string lines;
    std::vector<int> stale;
    bool smem_stale;
  };
  const Case cases[] = {
      {"sw-reset\n", {}, false},
      {"regs-load " + config.string() + "\n", {}, false},
      {"smem-load " + smem.string() + "\nsync-mode on on\n", {reg::RegCal}, false},
      {"self-cal\nquad-set 11 off\n", {reg::RegCal, reg::RegDataSync, reg::RegSyncStatus}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    RunInWindow(Script("case.qvs", c.lines));
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    for (int a = 0; a < reg::kRegisterCount; ++a) {
      if (a == reg::RegMemCtrl) continue;  // never read by Read All: not known
      if (std::count(c.stale.begin(), c.stale.end(), a)) {
        EXPECT_FALSE(map.Known(a)) << "register " << a;
        EXPECT_FALSE(map.StaleAfter(a).isEmpty()) << "register " << a;
      } else {
        EXPECT_EQ(map.Known(a), Chip().Peek(a)) << "register " << a;
      }
    }
    QCoreApplication::processEvents();
    for (int location = 1; location <= 8; ++location) {
      if (c.smem_stale) {
        EXPECT_EQ(view.SmemStaleAfter(location), "self-cal") << location;
      } else {
        EXPECT_EQ(view.Smem()[location], Chip().Smem(location)) << location;
      }
    }
    map.cmdReadAll->click();
    view.cmdReadSmem->click();
    EXPECT_EQ(view.SmemStaleAfter(1), "") << "a read shows SMEM again";
    EXPECT_EQ(map.StaleAfter(reg::RegCal), "") << "and the registers";
  }
}

// A line that does not end well stops the script there, as qv4183ctl -f stops.
TEST_F(RunScript, ALineThatFailsStopsThereAndIsNamed) {
  OpenTraced();
  const auto differs = Script("differs.txt", " 1 \r\n 2 \r\n 3 \r\n");
  const auto script = Script(
      "verify.qvs", "reg-write 1f a5\nsmem-verify " + differs.string() + "\nreg-write 1e 11\n");
  RunInWindow(script);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  const QString results = Results();
  EXPECT_TRUE(results.contains("line 2: smem-verify: 3 SMEM location(s) differ"))
      << results.toStdString();
  EXPECT_TRUE(results.contains("2 of 3 line(s)")) << results.toStdString();
  EXPECT_TRUE(window->StatusText().contains("\"verify.qvs\" stopped"))
      << window->StatusText().toStdString();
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
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_TRUE(Results().contains(c.says)) << Results().toStdString();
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
