// What the windows say: a note for every guarded or dropped edit, messages
// over the window that raised them, the whole decode of a register as a
// tooltip, a refused click's note whole, and a compared file's mismatches.

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <functional>

#include "device/register_map.h"
#include "panel_fixture.h"
#include "support/temp_files.h"

namespace qv {
namespace {

using test::Txn;
using test::W;

// Drives the panel windows through their widgets and checks the words that come back, in notes,
// status line, tooltips and warnings, beside the transactions that left. PanelTest opens the main
// window on a recording port, and two tests call Open() again to work on the simulated board
// instead. Open() makes a new main window, so Map() and references to side windows have to come
// after it. Where a test checks traffic step by step it clears the port first, so that a check
// sees only what its own step sent.
class Notes : public test::PanelTest {
 protected:
  // The first call opens the window through its menu action, as a user would; later calls find it
  // open and return the same one.
  panel::RegisterMapWindow& Map() {
    if (!window->registerMapWindow) window->mnuRegisterMap->trigger();
    return *window->registerMapWindow;
  }
};

TEST_F(Notes, EveryGuardedOrDroppedEditIsSaid) {
  auto& map = Map();
  struct Case {
    const char* what;
    bool immediately;
    int address;
    std::uint8_t value;
    std::vector<Txn> sent;
    // Each part is looked for on its own, so the wording between the parts is free to change.
    QStringList said;  // what the note must hold; empty: the note is left as it was
  };
  // The order matters. The first case leaves RegMemCtrl pending for the Write Modified checks
  // after the loop. The on-demand strobe case sends nothing, and the immediate case after it
  // writes the same register, so RegSetup is not counted among the modified ones later. A strobe
  // bit is taken out and the rest still goes: 0x21 typed into RegSetup is sent as 0x01, and 0x42
  // into RegDataSync as 0x40.
  const Case cases[] = {
      {"a command edited, immediately",
       true,
       reg::RegMemCtrl,
       0x40,
       {},
       {"RegMemCtrl was not written", "SELF-CAL", "\"Write\""}},
      {"a strobe typed, on demand",
       false,
       reg::RegSetup,
       0x21,
       {},
       {"SWRESET in RegSetup is a strobe", "dropped"}},
      {"a strobe typed, immediately",
       true,
       reg::RegSetup,
       0x21,
       {W(0x00, 0x01)},
       {"SWRESET in RegSetup is a strobe"}},
      {"two strobes",
       true,
       reg::RegDataSync,
       0x02 | 0x40,
       {W(0x02, 0x40)},
       {"SYNCUPD in RegDataSync is a strobe"}},
      {"a read-only register",
       true,
       reg::RegSyncStatus,
       0x03,
       {},
       {"RegSyncStatus is read-only", "dropped"}},
      {"a plain edit, immediately", true, 0x1F, 0xA5, {W(0x1F, 0xA5)}, {}},
  };
  for (const auto& c : cases) {
    port.Clear();
    // Index 1 writes each edit at once, index 0 keeps it until a write is asked for.
    map.writeMode->setCurrentIndex(c.immediately ? 1 : 0);
    map.Select(c.address);
    // A marker text tells a note left alone from one that was cleared or written again, which an
    // empty note could not.
    map.note->setText("before");
    map.EditValue(c.value);
    EXPECT_EQ(Sent(), c.sent) << c.what;
    if (c.said.isEmpty()) {
      EXPECT_EQ(map.note->text(), "before") << c.what;
    }
    for (const auto& part : c.said) {
      EXPECT_TRUE(map.note->text().contains(part))
          << c.what << ": " << map.note->text().toStdString();
    }
  }
  // RegMemCtrl is still edited (pending); Write Modified says it left it out.
  port.Clear();
  // The last case left the mode on immediate, where the edit of 0x1E would go out by itself and
  // leave Write Modified nothing to send.
  map.writeMode->setCurrentIndex(0);
  map.Select(0x1E);
  map.EditValue(0x11);
  map.cmdWriteModified->click();
  EXPECT_EQ(Sent(), (std::vector<Txn>{W(0x1E, 0x11)}));
  EXPECT_TRUE(map.note->text().contains("Wrote 1 modified register(s)"))
      << map.note->text().toStdString();
  EXPECT_TRUE(map.note->text().contains("Not written: RegMemCtrl"))
      << map.note->text().toStdString();
  port.Clear();
  // 0x1E was written by the first click and is no longer modified, so only RegMemCtrl remains: the
  // port stays quiet and the note opens differently.
  map.cmdWriteModified->click();
  EXPECT_TRUE(port.Ops().empty());
  EXPECT_TRUE(map.note->text().startsWith("Nothing was sent. Not written: RegMemCtrl"))
      << map.note->text().toStdString();
}

// The value box of a register the chip only reports takes no typing; each
// way of typing says why, and a register that can be written takes it.
TEST_F(Notes, TypingIntoAReadOnlyRegisterIsSaid) {
  auto& map = Map();
  map.show();
  struct Case {
    const char* what;
    int address;
    std::function<void(QWidget*)> type;
    bool said;
  };
  const Case cases[] = {
      {"a digit", reg::RegSyncStatus, [](QWidget* w) { QTest::keyClick(w, Qt::Key_7); }, true},
      {"a letter", reg::RegSyncStatus, [](QWidget* w) { QTest::keyClicks(w, "a"); }, true},
      {"Backspace", reg::RegSyncStatus, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); },
       true},
      {"paste", reg::RegSyncStatus, [](QWidget* w) { QTest::keySequence(w, QKeySequence::Paste); },
       true},
      {"an arrow moves, says nothing", reg::RegSyncStatus,
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Left); }, false},
      {"a writable register", reg::RegSyncCtrl, [](QWidget* w) { QTest::keyClick(w, Qt::Key_7); },
       false},
  };
  for (const auto& c : cases) {
    map.Select(c.address);
    map.note->setText("before");
    // Taken after Select(), so it is the text of this case's register that the refused typing must
    // leave unchanged.
    const QString shown = map.valueEdit->text();
    c.type(map.valueEdit);
    if (c.said) {
      EXPECT_TRUE(map.note->text().contains("RegSyncStatus is read-only"))
          << c.what << ": " << map.note->text().toStdString();
      EXPECT_EQ(map.valueEdit->text(), shown) << c.what;
    } else {
      EXPECT_EQ(map.note->text(), "before") << c.what;
    }
  }
  // The port is not cleared in this test, so this covers all the cases, including the digit that
  // the writable register accepts: typing alone sends nothing.
  EXPECT_TRUE(port.Ops().empty());
}

// Every button of a side window leaves room either side of its caption.
TEST_F(Notes, SideWindowButtonsAreNotTightAroundTheirCaptions) {
  window->mnuSpiLog->trigger();
  window->mnuRegisterMap->trigger();
  window->mnuCalibrationMemory->trigger();
  window->mnuRecordScript->trigger();
  // Lets the pending layout work run, so that the widths measured below are those on screen.
  QApplication::processEvents();
  for (QWidget* w :
       std::initializer_list<QWidget*>{window->spiLogWindow, window->registerMapWindow,
                                       window->calibrationMemoryWindow, window->scriptWindow}) {
    for (auto* button : w->findChildren<QPushButton*>()) {
      if (!button->isVisible()) continue;
      const QFontMetrics metrics = button->fontMetrics();
      // The ampersand only marks the shortcut letter and is not drawn, so it must not count
      // towards the width.
      const int caption = metrics.horizontalAdvance(QString(button->text()).remove('&'));
      // The four characters are for both sides together, about two on each. With an average width
      // of 7 px, a caption of 60 px needs a button of at least 88 px.
      EXPECT_GE(button->width() - caption, 4 * metrics.averageCharWidth())
          << w->windowTitle().toStdString() << ": " << button->text().toStdString();
    }
  }
}

TEST_F(Notes, MessagesOfAWindowAreShownOverThatWindow) {
  auto& map = Map();
  map.Select(reg::RegSyncStatus);
  map.cmdWrite->click();  // read-only: refused with a message
  test::TempDir dir;
  const auto bad = dir / "bad.txt";
  // The one line holds no number, so the comparison has something to complain about. The temporary
  // stream closes at the end of the statement, so the file is complete before it is read.
  std::ofstream(bad) << " x \r\n";
  window->mnuCalibrationMemory->trigger();
  // The chooser takes its answer from this list for every dialog that is not in OpenOrNew mode;
  // with the list empty the dialog would count as cancelled and no file would be read.
  config_answers = {QString::fromStdString(bad.string())};
  window->calibrationMemoryWindow->cmdCompareFile->click();
  window->cmdSWReset->click();
  window->anyRegister->txtRegisterAddr->setText("zz");
  window->anyRegister->cmdWriteAnyReg->click();  // a panel of the main window
  // An assertion that stops the test, because the lines below index the list. The order of the
  // entries is the order of the clicks.
  ASSERT_EQ(warned_over.size(), 3u) << messages.join("\n").toStdString();
  EXPECT_EQ(warned_over[0], window->registerMapWindow);
  EXPECT_EQ(warned_over[1], window->calibrationMemoryWindow);
  EXPECT_EQ(warned_over[2], window.get());
  for (const auto& asked : asked)
    EXPECT_EQ(asked.parent, window->calibrationMemoryWindow) << "the file dialog too";
}

TEST_F(Notes, TheFieldsTooltipHoldsTheWholeDecode) {
  Open(Board::Simulated);
  auto& map = Map();
  // Known() is dereferenced below, so the registers must have been read first.
  map.cmdReadAll->click();
  for (const int address :
       {int(reg::RegSetup), int(reg::RegDataSync), int(reg::RegCal), int(reg::RegSyncCtrl)}) {
    const auto* item = map.table->item(address, panel::RegisterMapWindow::kFields);
    const QString whole =
        QString::fromStdString(reg::DescribeFields(address, *map.Known(address), true));
    // The decode separates fields by spaces, the tooltip by line breaks, and further lines may
    // follow them. Two spaces in the decode mean three fields, so the first three lines are joined
    // again and compared. The tooltip must have at least that many lines, as first() requires.
    EXPECT_EQ(item->toolTip().split('\n').first(whole.count(' ') + 1).join(' '), whole) << address;
    EXPECT_GT(QFontMetrics(map.table->font()).horizontalAdvance(whole), 0);
  }
  // The pointer is used again after the edit, so the window has to update this item in place
  // rather than put a new one in the cell.
  const auto* setup = map.table->item(reg::RegSetup, panel::RegisterMapWindow::kFields);
  EXPECT_TRUE(setup->toolTip().contains("EXTREF=0")) << "the last field, cut in the column";
  map.Select(reg::RegSetup);
  map.EditValue(0x01);
  EXPECT_TRUE(setup->toolTip().endsWith("edited, not written yet"))
      << setup->toolTip().toStdString();
  // Read All has run by now, yet this register's tooltip still asks for a Read.
  EXPECT_TRUE(map.table->item(reg::RegMemCtrl, panel::RegisterMapWindow::kFields)
                  ->toolTip()
                  .contains("press Read"));
}

TEST_F(Notes, ARefusedClickIsSaidWholeAndHonestly) {
  // The longest captions of both kinds, at the status line's real width.
  window->show();
  window->mnuRegisterMap->trigger();
  window->mnuCalibrationMemory->trigger();
  const QStringList long_actions = {"Save SMEM to File",
                                    "Load File into SMEM",
                                    "Read Both",
                                    "Read All",
                                    "Load Configuration",
                                    "Verify Configuration",
                                    "Verify SMEM against the file"};
  // Two of these are also among the long actions, so clicking the running action a second time is
  // covered as well.
  const QStringList refused = {"Load File into SMEM", "Check Connection",
                               "Set Configuration Registers", "Transfer FMEM-SMEM",
                               "Verify Configuration"};
  int checked = 0;
  for (const QString& running : long_actions) {
    // The body runs inside the long action, so every click in it arrives while that action is
    // still going.
    window->ActLong(running, 2, [&](const panel::PanelContext::Step& step) {
      step(0, "location 132");
      QApplication::processEvents();
      for (const QString& click : refused) {
        const auto before = port.Ops().size();
        // Check Connection is tried through its own menu handler, the others through Act() with a
        // body that fails the test if it is ever run.
        if (click == "Check Connection") {
          window->mnuCheckConnection_Click();
        } else {
          window->Act(click, [] { ADD_FAILURE() << "ran during a long action"; });
        }
        EXPECT_EQ(port.Ops().size(), before);
        QApplication::processEvents();  // lays the status bar out anew
        EXPECT_TRUE(window->progress->isVisible()) << "the refused click shows what it waits on";
        const QString note = window->StatusText();
        EXPECT_EQ(note, "\"" + click + "\" not run: \"" + running + "\" is running");
        const QWidget* label = window->StatusLabel();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(note), label->contentsRect().width())
            << note.toStdString() << " is cut at " << label->contentsRect().width() << " px";
        ++checked;
      }
    });
  }
  // The checks sit inside a callback, and if an action never called it they would be skipped
  // without a failure. Seven actions with five clicks each must give 35.
  EXPECT_EQ(checked, long_actions.size() * refused.size());
  // A long text in the status line could otherwise push the window wider, and the width checks
  // above would pass for the wrong reason.
  EXPECT_EQ(window->Client()->size(), QSize(521, 497)) << "the window kept its size";
}

TEST_F(Notes, TheProgressTextStaysOnOneLineBesideTheBar) {
  window->show();
  std::int64_t now = 0;
  // The clock reads the local variable by reference, so setting it moves time on without waiting.
  // It has to be in place before the action starts.
  window->UseClock([&now] { return now; });
  QString shown;
  int bar_height = 0;
  window->ActLong("Read Both", 264, [&](const panel::PanelContext::Step& step) {
    step(0, "SMEM location 1");
    // One input interval short of the moment the bar is due. The next step then comes a full
    // interval later, exactly on the threshold, when the event loop is due for another turn and
    // the bar can appear.
    now = panel::ProgressPace::kShowAfterMs - panel::ProgressPace::kInputMs;
    step(100, "SMEM location 100");
    EXPECT_FALSE(window->progress->isVisible()) << "a bar shows only once the action takes a while";
    now = panel::ProgressPace::kShowAfterMs;
    step(200, "FMEM location 132");
    EXPECT_TRUE(window->progress->isVisible());
    // Copied out while the action still runs, since the status line and the bar belong to it only
    // until it ends.
    shown = window->StatusText();
    bar_height = window->progress->height();
    const QFontMetrics fm(window->progress->font());
    EXPECT_LE(fm.horizontalAdvance(window->progress->text()),
              window->progress->contentsRect().width())
        << window->progress->text().toStdString();
    EXPECT_LE(window->StatusLabel()->fontMetrics().horizontalAdvance(shown),
              window->StatusLabel()->contentsRect().width());
  });
  EXPECT_EQ(shown, "Read Both: FMEM location 132");
  // Two font heights leave room for one line and its frame, but not for text wrapped onto a second
  // line.
  EXPECT_LE(bar_height, window->StatusLabel()->fontMetrics().height() * 2) << "one line";
}

TEST_F(Notes, AComparedFilesMismatchesAreMarkedInTheTableAndThePlot) {
  Open(Board::Simulated);
  test::TempDir dir;
  const auto path = dir / "cal.txt";
  std::string content;
  std::vector<int> file;
  for (int loc = 1; loc <= 132; ++loc) file.push_back(Chip().Smem(loc));
  // Adding one modulo 256 gives a different value that is still a byte, even for 255, which
  // becomes 0. This location therefore differs whatever the chip holds.
  file[4] = (file[4] + 1) % 256;  // location 5
  file[99] = 300;                 // location 100: a load stores 255
  for (const int v : file) content += " " + std::to_string(v) + " \r\n";
  std::ofstream(path) << content;
  window->mnuCalibrationMemory->trigger();
  auto& view = *window->calibrationMemoryWindow;
  // The comparison is against SMEM as the window has read it, so the read comes before the
  // compare.
  view.cmdReadSmem->click();
  config_answers = {QString::fromStdString(path.string())};
  view.cmdCompareFile->click();
  std::vector<int> marked;
  for (int loc = 1; loc <= 132; ++loc) {
    // The expectation is worked out from the chip, with the file's value limited as a load would
    // do it: 300 counts as 255. If location 100 already holds 255 it is no mismatch, which is why
    // the number of marks is not fixed at two.
    const bool differs = std::clamp(file[loc - 1], 0, 255) != Chip().Smem(loc);
    EXPECT_EQ(view.FileDiffers(loc), differs) << loc;
    const auto* cell = view.table->item(view.Row(loc), panel::CalibrationMemoryWindow::kFile);
    // Compares two truth values, so a missing mark fails and so does a mark on a location that
    // agrees.
    EXPECT_EQ(cell->background().color() == view.FileDiffersColour(), differs) << loc;
    if (differs) marked.push_back(loc);
  }
  ASSERT_FALSE(marked.empty());
  EXPECT_EQ(view.fileDiffersSeries->count(), static_cast<int>(marked.size()));
  for (int i = 0; i < view.fileDiffersSeries->count(); ++i) {
    // The points carry the location number, counted from 1, as x and must come in ascending order,
    // as the list was filled.
    EXPECT_EQ(view.fileDiffersSeries->at(i).x(), marked[static_cast<std::size_t>(i)]);
  }
  EXPECT_TRUE(view.fileNote->text().contains(QString("%1 differ from SMEM").arg(marked.size())))
      << view.fileNote->text().toStdString();
}

}  // namespace
}  // namespace qv
