// The register map and the calibration memory view on a board server's
// board: a qv4183-server process on a loopback port, this window as one
// client and a raw SCPI client (or qv4183ctl --remote) as another, each
// changing the board between the other's reads; and the panels following
// what the other client did.

#include <signal.h>

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "device/register_map.h"
#include "panel_fixture.h"
#include "remote/action_wire.h"
#include "remote/remote_runner.h"
#include "support/board_server_fixture.h"
#include "support/server_process.h"
#include "support/shell.h"
#include "support/temp_files.h"

namespace qv {
namespace {

std::vector<int> Numbers(const std::string& list) {
  std::vector<int> numbers;
  std::istringstream in(list);
  for (std::string v; std::getline(in, v, ',');) numbers.push_back(std::stoi(v));
  return numbers;
}

class RemoteWindows : public ::testing::Test {
 protected:
  RemoteWindows()
      : server(QV_SERVER_BINARY, {"--simulate", "--delay", "1"}, dir.Path() / "server.log"),
        other(server.Port()) {
    RemoteOptions options;
    options.server = {"127.0.0.1", server.Port()};
    options.answer_timeout = std::chrono::seconds(30);
    SessionOptions session_options;
    session_options.trace_path = (dir.Path() / "trace").string();
    runner = std::make_unique<RemoteRunner>(options, session_options);
    panel::PanelPrompts prompts;
    prompts.warn = [this](QWidget*, const QString&, const QString& text) { messages.append(text); };
    prompts.offer = [](QWidget*, const QString&, const QString&, std::function<void()>) {};
    prompts.register_map.confirm = [](QWidget*, const QString&) { return true; };
    window = std::make_unique<panel::Form4183SPI>(*runner, std::move(prompts));
  }
  ~RemoteWindows() override {
    window.reset();
    runner.reset();
  }
  panel::RegisterMapWindow& Map() {
    if (!window->registerMapWindow) window->mnuRegisterMap->trigger();
    return *window->registerMapWindow;
  }
  panel::CalibrationMemoryWindow& View() {
    if (!window->calibrationMemoryWindow) window->mnuCalibrationMemory->trigger();
    return *window->calibrationMemoryWindow;
  }
  // The window's own idle questions stop, so that a test asks step by step.
  void AskStepByStep() {
    ASSERT_NE(window->journalTimer, nullptr);
    window->journalTimer->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->FollowingJournal(); }, 30000));
  }
  // The calibration memory view shows locations from..to, and the journal
  // is asked step by step.
  void ShowLocationsAndAskStepByStep(int from, int to) {
    View().fromBox->setValue(from);
    View().toBox->setValue(to);
    AskStepByStep();
  }
  // Asks the journal as the window's timer does and waits for its answer:
  // the rows it showed (nullopt: nothing asked, or the answer not taken).
  std::optional<int> Follow() {
    std::optional<std::optional<int>> answer;
    window->onJournalFollowed = [&](std::optional<int> shown) { answer = shown; };
    if (window->FollowJournal()) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    }
    window->onJournalFollowed = nullptr;
    QCoreApplication::processEvents();  // the side windows draw what they took
    return answer.value_or(std::nullopt);
  }
  std::string Ctl() const {
    return std::string(QV_CTL_BINARY) + " --remote 127.0.0.1:" + std::to_string(server.Port()) +
           " ";
  }
  // How long the window's trace is: following adds nothing to it.
  std::uintmax_t TraceSize() const {
    const auto trace = dir.Path() / "trace";
    return std::filesystem::exists(trace) ? std::filesystem::file_size(trace) : 0;
  }
  // The status line says nothing went wrong.
  void ExpectNoProblem() {
    EXPECT_FALSE(window->StatusText().contains(" - ")) << window->StatusText().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  }

  test::TempDir dir;
  test::ServerProcess server;
  test::RawClient other;
  std::unique_ptr<RemoteRunner> runner;
  std::unique_ptr<panel::Form4183SPI> window;
  QStringList messages;
};

// What another client's actions read or set shows in the panels as this
// window's own clicks would show it; the window's own actions and the
// other's failed units are not shown twice or at all; asking the journal
// sends nothing to the chip and puts nothing in the trace or the SPI log.
TEST_F(RemoteWindows, ThePanelsShowWhatAnotherClientDid) {
  const std::string ctl = Ctl();
  auto& cal = *window->calibration;
  auto& sync = *window->sync;
  auto& any = *window->anyRegister;
  ASSERT_NE(window->journalTimer, nullptr);
  EXPECT_TRUE(window->journalTimer->isActive()) << "followed while idle";
  AskStepByStep();

  // Before the window opened: not shown.
  EXPECT_EQ(Follow(), 0);
  const auto run = test::RunShell(ctl +
                                  "calclk-set 7 sync-mode on off quad-set 10 off "
                                  "reg-write 1F A5 smem-write 5 77 smem-read 5 calstat 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto before = TraceSize();
  const int rows = window->spiLog.rowCount();
  EXPECT_EQ(Follow(), 7);
  EXPECT_EQ(cal.txtCalClk->text(), "7");
  EXPECT_TRUE(sync.chkSyncMan->isChecked());
  EXPECT_FALSE(sync.chkSyncExt->isChecked());
  EXPECT_TRUE(sync.QuadrantOption(2)->isChecked()) << "quadrant 10";
  EXPECT_EQ(any.txtRegisterAddr->text(), "1F");
  EXPECT_EQ(any.txtRegisterData->text(), "A5");
  EXPECT_EQ(window->memory->txtMemAddr->text(), "5");
  EXPECT_EQ(window->memory->txtMemData->text(), "77");
  EXPECT_EQ(TraceSize(), before) << "the journal is no port operation";
  EXPECT_EQ(window->spiLog.rowCount(), rows);
  EXPECT_EQ(Follow(), 0) << "each entry once";

  // The indicators are lit as this window's own Get CALSTAT lights them.
  std::vector<bool> followed;
  for (auto* shape :
       {cal.shpUnCal, cal.shpSelfCal, cal.shpFactoryCal, cal.shpUserCal, cal.shpCalFlag})
    followed.push_back(shape->Lit());
  EXPECT_NE(std::count(followed.begin(), followed.end(), true), 0) << "calstat lit none";
  cal.cmdReadCalMem->click();  // Get CALSTAT
  for (std::size_t i = 0; auto* shape : {cal.shpUnCal, cal.shpSelfCal, cal.shpFactoryCal,
                                         cal.shpUserCal, cal.shpCalFlag})
    EXPECT_EQ(shape->Lit(), followed[i++]) << i;

  // In turn: this window sets CALCLK, the other reads it and sets another;
  // a unit of the other's that failed changes nothing.
  cal.txtCalClk->setText("3");
  cal.cmdSetCalClk->click();
  EXPECT_EQ(Follow(), 0) << "the window's own actions are shown already";
  ASSERT_EQ(other.Query(wire::HeaderOf(ActionNamed("calclk-get"))), "3");
  other.Send(wire::HeaderOf(ActionNamed("calclk-set")) + " 9\n");  // out of range: refused
  EXPECT_EQ(Follow(), 1) << "the read; not the refused write";
  EXPECT_EQ(cal.txtCalClk->text(), "3");
  ASSERT_EQ(test::RunShell(ctl + "calclk-set 5 >/dev/null").status, 0);
  // The window's own poll, as it runs when the window is idle.
  window->journalTimer->start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return cal.txtCalClk->text() == "5"; }, 10000))
      << cal.txtCalClk->text().toStdString();
  ExpectNoProblem();
}

// The register map and the calibration memory view follow the other
// client too, from the same questions as the main window's panels; and in
// turn with it: each reads what the other wrote last.
TEST_F(RemoteWindows, TheSideWindowsFollowAnotherClientInTurn) {
  const std::string ctl = Ctl();
  auto& map = Map();
  auto& view = View();
  ShowLocationsAndAskStepByStep(1, 8);
  map.Select(0x1D);
  map.EditValue(0x07);  // on demand: an edit not written yet
  ASSERT_TRUE(map.Modified(0x1D));
  map.Select(0x1E);

  const int fmem7 = std::stoi(other.Query("MEM:FMEM:VAL? 7"));
  const int smem6 = std::stoi(other.Query("MEM:SMEM:VAL? 6"));
  const int smem5 = (std::stoi(other.Query("MEM:SMEM:VAL? 5")) + 1) & 0xFF;
  ASSERT_EQ(other.Query("REG:VAL 31,90;*OPC?"), "1");
  EXPECT_EQ(Follow(), 4) << "the raw client's three reads and its write";
  const auto run =
      test::RunShell(ctl + "reg-write 1E 3C reg-read 1F reg-write 1D 01 smem-write 5 " +
                     std::to_string(smem5) + " smem-read 6 fmem-read 7 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto before = TraceSize();
  const int rows = window->spiLog.rowCount();
  EXPECT_EQ(Follow(), 6) << "one answer for every window";
  using Map = panel::RegisterMapWindow;
  using View = panel::CalibrationMemoryWindow;
  EXPECT_EQ(map.Known(0x1E), 0x3C);
  EXPECT_EQ(map.table->item(0x1E, Map::kValue)->text(), "3C");
  EXPECT_EQ(map.valueEdit->text(), "3C") << "the selected register's detail";
  EXPECT_EQ(map.Known(0x1F), 90) << "what the other read";
  EXPECT_EQ(map.Known(0x1D), 0x01);
  EXPECT_EQ(map.Edited(0x1D), 0x07) << "the edit not written yet stays";
  EXPECT_TRUE(map.Modified(0x1D));
  EXPECT_EQ(view.Smem()[5], smem5);
  EXPECT_EQ(view.Smem()[6], smem6);
  EXPECT_EQ(view.Fmem()[7], fmem7);
  EXPECT_EQ(view.table->item(view.Row(5), View::kSmem)->text(), QString::number(smem5));
  EXPECT_EQ(view.table->item(view.Row(7), View::kFmem)->text(), QString::number(fmem7));
  EXPECT_EQ(window->anyRegister->txtRegisterAddr->text(), "1D") << "the main window's too";
  EXPECT_EQ(TraceSize(), before) << "the journal is no port operation";
  EXPECT_EQ(window->spiLog.rowCount(), rows);

  // In turn: this window writes, the other reads it and writes again, this
  // window's view follows, and its own read agrees with what it followed.
  map.EditValue(0x22);
  map.cmdWrite->click();
  EXPECT_EQ(Follow(), 0) << "its own write is shown already";
  const auto read = test::RunShell(ctl + "reg-read 1E");
  EXPECT_EQ(read.out, "22\n");
  ASSERT_EQ(test::RunShell(ctl + "reg-write 1E 44 smem-write 5 9 >/dev/null").status, 0);
  EXPECT_EQ(Follow(), 3) << "the other's read and two writes";
  EXPECT_EQ(map.Known(0x1E), 0x44);
  EXPECT_EQ(map.valueEdit->text(), "44");
  EXPECT_EQ(view.Smem()[5], 9);
  map.cmdRead->click();
  EXPECT_EQ(map.Known(0x1E), 0x44);
  EXPECT_FALSE(map.Highlighted(0x1E)) << "the read found what was followed";
  view.cmdReadSmem->click();
  EXPECT_EQ(view.Smem()[5], 9);
  ExpectNoProblem();
}

// What the main window's panels show, to tell whether a followed row
// changed any of them.
std::string MainControls(panel::Form4183SPI& w) {
  std::string text = w.calibration->txtCalClk->text().toStdString();
  for (auto* shape :
       {w.calibration->shpUnCal, w.calibration->shpSelfCal, w.calibration->shpFactoryCal,
        w.calibration->shpUserCal, w.calibration->shpCalFlag})
    text += shape->Lit() ? " lit" : " unlit";
  for (auto* box :
       {w.sync->chkSyncMan, w.sync->chkSyncExt, w.memory->chkReadSMEM, w.memory->chkWriteSMEM,
        w.memory->chkReadFMEM, w.memory->chkUnCal, w.setup->chkInvDCLKIn, w.setup->chkDACOutOff})
    text += box->isChecked() ? " on" : " off";
  for (int q = 0; q < 4; ++q) text += w.sync->QuadrantOption(q)->isChecked() ? " q" : " -";
  for (auto* box : {w.anyRegister->txtRegisterAddr, w.anyRegister->txtRegisterData,
                    w.memory->txtMemAddr, w.memory->txtMemData})
    text += " [" + box->text().toStdString() + "]";
  return text;
}

// Another client's (or a script's) resets, loads, memory and sync commands
// show in the register map and the calibration memory view as they left
// the board: each register and SMEM location the window shows is what the
// board holds, and one the row cannot tell is marked as maybe changed,
// never left showing a value the board no longer holds. The main window's
// panels change as the same clicks would change them (a reset, a load, a
// calibration command: not at all). Nothing reaches the chip from following.
TEST_F(RemoteWindows, ResetsLoadsAndCommandsOfAnotherClientShowInTheSideWindowsAsTheyLeftTheBoard) {
  const std::string ctl = Ctl();
  auto& map = Map();
  auto& view = View();
  ShowLocationsAndAskStepByStep(1, 8);
  const auto smem_file = dir.Path() / "three.txt";
  std::ofstream(smem_file) << "11\n22\n33\n";
  const auto config_file = dir.Path() / "four.qvregs";
  std::ofstream(config_file) << "0x00 0x01\n0x02 0x80\n0x0E 0x03\n0x1F 0x5A\n";

  // A board worked with, and all of it known to the window from its own reads.
  ASSERT_EQ(test::RunShell(ctl + "reg-write 00 19 reg-write 02 84 reg-write 16 28 calclk-set 5 " +
                           "reg-write 1F A5 reg-write 10 07 >/dev/null")
                .status,
            0);
  Follow();
  map.cmdReadAll->click();
  map.Select(reg::RegMemCtrl);
  map.cmdRead->click();
  view.cmdReadSmem->click();
  ExpectNoProblem();
  for (int a = 0; a < reg::kRegisterCount; ++a) ASSERT_TRUE(map.Known(a)) << a;

  struct Case {
    std::string command;          // for qv4183ctl; one starting with '*' goes raw
    std::string row;              // the row the window names as what may have changed things
    std::vector<int> stale;       // registers it cannot tell
    std::vector<int> stale_smem;  // SMEM locations 1..8 it cannot tell
    bool main_changes;            // the same click changes a control of the main window
  };
  std::vector<int> every_register(reg::kRegisterCount);
  std::iota(every_register.begin(), every_register.end(), 0);
  const std::vector<Case> cases = {
      {"sw-reset", "sw-reset", {}, {}, false},
      {"regs-load " + config_file.string(), "regs-load", {}, {}, false},
      {"*RST", "sw-reset", {}, {}, false},
      {"smem-load " + smem_file.string(), "smem-load", {reg::RegCal}, {}, false},
      {"self-cal", "self-cal", {reg::RegCal}, {1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"smem-verify " + smem_file.string(), "smem-verify", {}, {}, false},
      {"smem-write 4 99", "smem-write", {reg::RegCal}, {}, true},
      {"fuse-xfer", "fuse-xfer", {reg::RegCal}, {1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"uncal on", "uncal", {reg::RegCal}, {}, true},
      {"quad-set 01 on", "quad-set", {reg::RegDataSync, reg::RegSyncStatus}, {}, true},
      {"sync-upd", "sync-upd", {reg::RegDataSync, reg::RegSyncStatus}, {}, false},
      {"sync-mode on off", "sync-mode", {}, {}, true},
      {"config sdr,sleep,inv-dclk-in", "config", {}, {}, true},
      {"reg-write 0F 40", "reg-write", {reg::RegCal}, {1, 2, 3, 4, 5, 6, 7, 8}, true},
      // What the board's reset circuit does to the chip is not known: all of it may have changed.
      {"hw-reset", "hw-reset", every_register, {1, 2, 3, 4, 5, 6, 7, 8}, false},
      // What a save read is the other's; where it left the address registers is not told.
      {"smem-save " + (dir.Path() / "saved.txt").string(),
       "smem-save",
       {reg::RegMemCtrl, reg::RegMemAddr, reg::RegMemData},
       {},
       false},
      {"regs-save " + (dir.Path() / "saved.qvregs").string(), "regs-save", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string main_before = MainControls(*window);
    if (c.command.front() == '*') {
      ASSERT_EQ(other.Query(c.command + ";*OPC?"), "1");
    } else {
      const auto run = test::RunShell(ctl + c.command + " >/dev/null 2>&1");
      ASSERT_TRUE(run.status == 0 || run.status == 1) << run.out;  // 1: a verify that differs
    }
    const auto before = TraceSize();
    const int rows = window->spiLog.rowCount();
    EXPECT_EQ(Follow(), 1) << "the row followed";
    EXPECT_EQ(TraceSize(), before) << "following is no port operation";
    EXPECT_EQ(window->spiLog.rowCount(), rows);
    if (!c.main_changes) {
      EXPECT_EQ(MainControls(*window), main_before);
    }

    // The board as it is, read by the other client: first every register,
    // then SMEM, whose reads move the address registers.
    const std::vector<int> board = Numbers(other.Query("REG:DUMP?"));
    ASSERT_EQ(board.size(), 32u);
    for (int a = 0; a < reg::kRegisterCount; ++a) {
      const bool stale = std::count(c.stale.begin(), c.stale.end(), a) > 0;
      if (stale) {
        EXPECT_FALSE(map.Known(a)) << "register " << a;
        EXPECT_EQ(map.StaleAfter(a).toStdString(), c.row) << "register " << a;
        EXPECT_EQ(map.table->item(a, panel::RegisterMapWindow::kValue)->text(), "??");
        EXPECT_TRUE(map.table->item(a, panel::RegisterMapWindow::kFields)
                        ->text()
                        .contains("may have changed"));
      } else {
        EXPECT_EQ(map.Known(a), board[static_cast<std::size_t>(a)]) << "register " << a;
        EXPECT_EQ(map.StaleAfter(a), "") << "register " << a;
      }
    }
    QCoreApplication::processEvents();  // the view draws what it took
    for (int location = 1; location <= 8; ++location) {
      const int held = std::stoi(other.Query("MEM:SMEM:VAL? " + std::to_string(location)));
      const bool stale = std::count(c.stale_smem.begin(), c.stale_smem.end(), location) > 0;
      const QString cell =
          view.table->item(view.Row(location), panel::CalibrationMemoryWindow::kSmem)->text();
      if (stale) {
        EXPECT_FALSE(view.Smem()[location]) << "SMEM " << location;
        EXPECT_EQ(view.SmemStaleAfter(location).toStdString(), c.row) << "SMEM " << location;
        EXPECT_EQ(cell, "?") << "SMEM " << location;
      } else {
        EXPECT_EQ(view.Smem()[location], held) << "SMEM " << location;
        EXPECT_EQ(cell, QString::number(held)) << "SMEM " << location;
      }
    }
    // The other's reads are followed too: all known again for the next case.
    EXPECT_EQ(Follow(), 9);
    for (int location = 1; location <= 8; ++location)
      EXPECT_EQ(view.SmemStaleAfter(location), "") << "SMEM " << location;
  }
  EXPECT_TRUE(window->sync->chkSyncMan->isChecked()) << "sync-mode on off, as a click shows it";
  EXPECT_TRUE(window->setup->chkInvDCLKIn->isChecked()) << "config, as a click shows it";
  ExpectNoProblem();
}

// Two clients in time: an edit not written yet outlives the other's reset
// and is written afterwards; and what the other did before this window's
// own actions, followed after them, does not show over what they read or
// set: the side windows show what the board holds.
TEST_F(RemoteWindows, AnEditAndTheWindowsOwnActionsOutliveWhatTheOtherDidBefore) {
  const std::string ctl = Ctl();
  auto& map = Map();
  auto& view = View();
  ShowLocationsAndAskStepByStep(1, 8);
  ASSERT_EQ(test::RunShell(ctl + "reg-write 1D 33 >/dev/null").status, 0);
  Follow();
  map.cmdReadAll->click();
  map.Select(0x1D);
  map.EditValue(0x07);
  ASSERT_TRUE(map.Modified(0x1D));

  ASSERT_EQ(test::RunShell(ctl + "sw-reset").status, 0);
  EXPECT_EQ(Follow(), 1);
  EXPECT_EQ(map.Known(0x1D), 0) << "the reset's value";
  EXPECT_EQ(map.Edited(0x1D), 0x07) << "the edit stays";
  EXPECT_TRUE(map.Modified(0x1D));
  EXPECT_EQ(map.valueEdit->text(), "07") << "the detail shows the edit";
  map.cmdWriteModified->click();
  EXPECT_EQ(test::RunShell(ctl + "reg-read 1D").out, "07\n");
  EXPECT_EQ(Follow(), 1);
  EXPECT_EQ(map.Known(0x1D), 0x07);
  EXPECT_FALSE(map.Modified(0x1D));

  // The other writes; this window writes the same register and location
  // before it asks the journal again.
  ASSERT_EQ(test::RunShell(ctl + "reg-write 1E 44 smem-write 5 9 reg-write 1C 11").status, 0);
  map.Select(0x1E);
  map.EditValue(0x22);
  map.cmdWrite->click();
  auto& memory = *window->memory;
  memory.chkWriteSMEM->setChecked(true);
  memory.txtMemAddr->setText("5");
  memory.txtMemData->setText("123");
  memory.cmdRWMem->click();
  ExpectNoProblem();
  EXPECT_EQ(Follow(), 3);
  EXPECT_EQ(map.Known(0x1E), 0x22) << "this window's write came last";
  EXPECT_EQ(map.Known(0x1C), 0x11) << "what this window did not touch is followed";
  QCoreApplication::processEvents();
  EXPECT_EQ(view.Smem()[5], 123);
  EXPECT_EQ(test::RunShell(ctl + "reg-read 1E smem-read 5").out, "22\n123\n");
  EXPECT_EQ(Follow(), 2);
  EXPECT_EQ(map.Known(0x1E), 0x22);
  EXPECT_EQ(view.Smem()[5], 123);

  // The main window's panels too: the other sets CALCLK and the sync mode,
  // then this window sets CALCLK before it asks; its own value stands, and
  // what it did not touch (the sync mode) is followed.
  auto& cal = *window->calibration;
  ASSERT_EQ(test::RunShell(ctl + "calclk-set 6 sync-mode on off").status, 0);
  cal.txtCalClk->setText("4");
  cal.cmdSetCalClk->click();
  ExpectNoProblem();
  EXPECT_EQ(Follow(), 2);
  EXPECT_EQ(cal.txtCalClk->text(), "4") << "this window's CALCLK came last";
  EXPECT_TRUE(window->sync->chkSyncMan->isChecked()) << "the other's sync mode is followed";
  EXPECT_EQ(test::RunShell(ctl + "calclk-get").out, "4\n");

  // A later read of this window's register map leaves the panels as they
  // were: the other's CALCLK, set before it, is still shown there.
  ASSERT_EQ(test::RunShell(ctl + "calclk-set 2").status, 0);
  map.cmdReadAll->click();
  ExpectNoProblem();
  EXPECT_EQ(Follow(), 2) << "the other's calclk-get and calclk-set";
  EXPECT_EQ(cal.txtCalClk->text(), "2") << "the other's CALCLK, read again by the map";
}

// The question goes on a thread of its own: with the server stopped the
// window keeps turning its events, and the answer is shown when it comes.
// The window's own actions, asked while a question is out, wait their turn
// on the connection instead of mixing their answers with its.
TEST_F(RemoteWindows, ASlowServerDoesNotHoldTheWindow) {
  AskStepByStep();
  auto& cal = *window->calibration;
  ASSERT_EQ(test::RunShell(Ctl() + "calclk-set 6 >/dev/null").status, 0);
  std::optional<int> shown;
  window->onJournalFollowed = [&](std::optional<int> rows) { shown = rows; };
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server.Pid()};
  ASSERT_TRUE(window->FollowJournal());
  EXPECT_TRUE(window->FollowingJournal());
  EXPECT_FALSE(window->FollowJournal()) << "one question at a time";
  bool turned = false;
  QTimer::singleShot(0, window.get(), [&] { turned = true; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(turned) << "the window's events go on";
  EXPECT_TRUE(window->FollowingJournal()) << "a stopped server answers nothing";
  EXPECT_EQ(cal.txtCalClk->text(), "0");
  ASSERT_EQ(kill(server.Pid(), SIGCONT), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 30000));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(cal.txtCalClk->text(), "6");

  // Questions and clicks at once, bounded: each click reads its own answer.
  for (int i = 0; i < 40; ++i) {
    const int value = i % 8;
    ASSERT_EQ(other.Query(wire::HeaderOf(ActionNamed("calclk-set")) + " " + std::to_string(value) +
                          ";*OPC?"),
              "1");
    window->FollowJournal();
    cal.txtCalClk->setText("");
    cal.cmdGetCalClk->click();
    ASSERT_EQ(cal.txtCalClk->text(), QString::number(value))
        << i << " " << window->StatusText().toStdString();
    QCoreApplication::processEvents();
  }
  window->onJournalFollowed = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->FollowingJournal(); }, 30000));
  ExpectNoProblem();
}

TEST_F(RemoteWindows, TheRegisterMapReadsAndWritesTheServersBoardAsAnotherClientChangesIt) {
  ASSERT_EQ(other.Query("REG:VAL 31,17;VAL 30,5;VAL? 31"), "17");
  auto& map = Map();
  map.cmdReadAll->click();
  ExpectNoProblem();
  EXPECT_EQ(map.Known(0x1F), 0x11);
  EXPECT_EQ(map.Known(0x1E), 0x05);
  EXPECT_FALSE(map.Known(reg::RegMemCtrl)) << "Read All leaves RegMemCtrl out, as locally";

  // The other client changes one register between two Read Alls: only that
  // one is highlighted as changed.
  ASSERT_EQ(other.Query("REG:VAL 31,34;*OPC?"), "1");
  map.cmdReadAll->click();
  ExpectNoProblem();
  EXPECT_EQ(map.Known(0x1F), 0x22);
  EXPECT_TRUE(map.Highlighted(0x1F));
  EXPECT_FALSE(map.Highlighted(0x1E));

  // A write from the map reaches the board the other client reads.
  map.Select(0x1E);
  map.EditValue(0x3C);
  map.cmdWrite->click();
  ExpectNoProblem();
  EXPECT_EQ(other.Query("REG:VAL? 30"), "60");

  // While the other client holds the lock, the map's write is refused and
  // changes nothing, and its reads still answer.
  ASSERT_EQ(other.Query("SYST:LOCK:REQ?"), "1");
  map.Select(0x1E);
  map.EditValue(0x01);
  map.cmdWrite->click();
  EXPECT_TRUE(window->StatusText().contains("refused")) << window->StatusText().toStdString();
  EXPECT_EQ(other.Query("REG:VAL? 30"), "60");
  EXPECT_TRUE(map.Modified(0x1E)) << "the edit is kept for a later write";
  map.Select(0x1F);
  map.cmdRead->click();
  EXPECT_EQ(map.Known(0x1F), 0x22);
  ASSERT_EQ(other.Query("SYST:LOCK:REL;*OPC?"), "1");
  map.Select(0x1E);
  map.cmdWrite->click();
  EXPECT_EQ(other.Query("REG:VAL? 30"), "1");

  window.reset();
  runner.reset();
  const auto comments = test::TraceComments(dir.Path() / "trace");
  EXPECT_NE(std::find(comments.begin(), comments.end(), "action: Read All"), comments.end());
}

TEST_F(RemoteWindows, TheCalibrationMemoryViewReadsTheServersBoardAsAnotherClientChangesIt) {
  auto& view = View();
  view.fromBox->setValue(1);
  view.toBox->setValue(8);
  view.cmdReadBoth->click();
  ExpectNoProblem();
  const std::vector<int> smem = Numbers(other.Query("MEM:SMEM:DATA? 1,8"));
  std::vector<int> fmem;
  for (int location = 1; location <= 8; ++location)
    fmem.push_back(std::stoi(other.Query("MEM:FMEM:VAL? " + std::to_string(location))));
  ASSERT_EQ(smem.size(), 8u);
  ASSERT_EQ(fmem.size(), 8u);
  for (int location = 1; location <= 8; ++location) {
    EXPECT_EQ(view.Smem()[location], smem[location - 1]) << location;
    EXPECT_EQ(view.Fmem()[location], fmem[location - 1]) << location;
    EXPECT_EQ(view.Differs(location), smem[location - 1] != fmem[location - 1]) << location;
  }

  // The other client writes one SMEM location between two reads.
  const int changed = (fmem[4] + 1) & 0xFF;
  ASSERT_EQ(other.Query("MEM:SMEM:VAL 5," + std::to_string(changed) + ";*OPC?"), "1");
  view.cmdReadSmem->click();
  ExpectNoProblem();
  EXPECT_EQ(view.Smem()[5], changed);
  EXPECT_TRUE(view.Differs(5));
  EXPECT_EQ(view.table->item(view.Row(5), panel::CalibrationMemoryWindow::kSmem)->text(),
            QString::number(changed));
}

TEST_F(RemoteWindows, AServerGoneMidWayIsAMessageAndTheWindowKeepsWhatItShowed) {
  auto& map = Map();
  map.cmdReadAll->click();
  const auto known = map.Known(0x1F);
  ASSERT_TRUE(known);
  ASSERT_EQ(server.Stop(), 0);
  map.cmdReadAll->click();
  EXPECT_TRUE(window->StatusText().contains("the next action connects again"))
      << window->StatusText().toStdString();
  EXPECT_EQ(map.Known(0x1F), known) << "nothing came: the map keeps what it showed";
  auto& view = View();
  view.cmdReadBoth->click();
  EXPECT_FALSE(view.Smem()[1]) << "nothing came: nothing is shown";
}

}  // namespace
}  // namespace qv
