// The keyboard in every window: Return and Enter press the focused button,
// a table is one Tab stop (the arrows move inside it), and the standard quit
// shortcut closes the program from any window. Runs offscreen and in Xvfb.

#include <QApplication>
#include <QTest>

#include "device/register_map.h"
#include "panel_fixture.h"

namespace qv {
namespace {

using test::R;
using test::Txn;

// Adds the wait for focus that these tests rely on. Its result has to be asserted before any key
// is sent, since a key test means nothing when the focus is elsewhere.
class PanelKeys : public test::PanelTest {
 protected:
  // Shows `w`, makes it the active window and gives `target` the focus.
  bool Focus(QWidget* w, QWidget* target) {
    w->show();
    // A window not yet on the screen can't become active, so this wait comes first and has its own
    // five seconds.
    if (!QTest::qWaitForWindowExposed(w, 5000)) return false;
    // Under Xvfb the X server may hand the focus on late (a busy machine):
    // ask again until the window is active and the button holds the focus.
    return QTest::qWaitFor(
        [&] {
          // Returns false after asking, so the focus is set only on a later poll, when the window
          // really is active.
          if (!w->isActiveWindow()) {
            w->raise();
            w->activateWindow();
            return false;
          }
          if (QApplication::focusWidget() != target) target->setFocus(Qt::TabFocusReason);
          return QApplication::focusWidget() == target;
        },
        5000);
  }
};

TEST_F(PanelKeys, ReturnAndEnterPressTheFocusedButtonInEveryWindow) {
  window->show();
  window->mnuRegisterMap->trigger();
  window->mnuCalibrationMemory->trigger();
  window->mnuSpiLog->trigger();
  auto& map = *window->registerMapWindow;
  auto& memory = *window->calibrationMemoryWindow;
  // Equal bounds limit the read to location 3, which keeps the expected list to four transactions.
  memory.fromBox->setValue(3);
  memory.toBox->setValue(3);
  struct Case {
    const char* what;
    QWidget* window;
    QPushButton* button;
    std::vector<Txn> sent;
  };
  // Read acts on the selected row, so the selection decides that register 0x1F is the one read.
  // Nothing is queued on the port, and the expected answer is 0xFF.
  map.Select(0x1F);
  const Case cases[] = {
      {"main window: SW Reset", window.get(), window->cmdSWReset, {test::W(0x00, 0x20)}},
      {"register map: Read", &map, map.cmdRead, {R(0x1F, 0xFF)}},
      {"calibration memory: Read SMEM",
       &memory,
       memory.cmdReadSmem,
       {test::W(0x10, 3), test::W(0x0F, 4), R(0x11, 0xFF), test::W(0x0F, 0)}},
  };
  for (const auto& c : cases) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      // Drops the traffic of earlier presses, so each key has to cause the whole list by itself.
      port.Clear();
      ASSERT_TRUE(Focus(c.window, c.button)) << c.what;
      // The keypad's Enter carries the keypad modifier, as it does on a real keyboard.
      QTest::keyClick(c.button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      EXPECT_EQ(Sent(), c.sent) << c.what
                                << (key == Qt::Key_Enter ? " (keypad Enter)" : " (Return)");
    }
  }
  // The SPI log's Clear: the log empties.
  ASSERT_GT(window->spiLog.rowCount(), 0);
  // The presses above left rows in the log, so finding it empty afterwards is the work of this
  // key.
  ASSERT_TRUE(Focus(window->spiLogWindow, window->spiLogWindow->cmdClear));
  QTest::keyClick(window->spiLogWindow->cmdClear, Qt::Key_Return);
  EXPECT_EQ(window->spiLog.rowCount(), 0);
}

TEST_F(PanelKeys, TabLeavesEachTableInOnePressAndArrowsMoveInside) {
  window->mnuRegisterMap->trigger();
  window->mnuCalibrationMemory->trigger();
  window->mnuSpiLog->trigger();
  struct Case {
    const char* what;
    QWidget* window;
    QAbstractItemView* table;
  };
  const Case cases[] = {
      {"register map", window->registerMapWindow, window->registerMapWindow->table},
      {"calibration memory", window->calibrationMemoryWindow,
       window->calibrationMemoryWindow->table},
      {"SPI log", window->spiLogWindow, window->spiLogWindow->view},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Focus(c.window, c.table)) << c.what;
    // Starts at the first row, so one press of Down must land on row 1.
    c.table->setCurrentIndex(c.table->model()->index(0, 0));
    QTest::keyClick(c.table, Qt::Key_Down);
    // A table with a single row has nowhere to move to; then only the focus is checked.
    if (c.table->model()->rowCount() > 1) {
      EXPECT_EQ(c.table->currentIndex().row(), 1) << c.what;
    }
    EXPECT_EQ(QApplication::focusWidget(), c.table) << c.what << ": an arrow stays inside";
    QTest::keyClick(c.table, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), c.table) << c.what << ": one Tab leaves the table";
    // Tab must go to another control of the same window, not out of it.
    EXPECT_TRUE(c.window->isAncestorOf(QApplication::focusWidget())) << c.what;
    // Sent to whichever widget Tab reached, so the test doesn't depend on which control follows
    // the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), c.table) << c.what << ": one Shift+Tab comes back";
  }
}

TEST_F(PanelKeys, TheQuitShortcutClosesTheProgramFromEveryWindow) {
  for (const char* which : {"register map", "calibration memory", "SPI log"}) {
    // The shortcut closes the main window, so each round needs a new one.
    Open(Board::Recording);
    window->show();
    window->mnuRegisterMap->trigger();
    window->mnuCalibrationMemory->trigger();
    window->mnuSpiLog->trigger();
    // The three windows have different types; casting one branch to the shared base lets the
    // conditional settle on that type.
    panel::SideWindow* side = std::string(which) == "register map" ? window->registerMapWindow
                              : std::string(which) == "calibration memory"
                                  ? static_cast<panel::SideWindow*>(window->calibrationMemoryWindow)
                                  : window->spiLogWindow;
    EXPECT_EQ(side->quitAction->shortcut(), panel::QuitShortcut()) << which;
    EXPECT_FALSE(panel::QuitShortcut().isEmpty());
    // Any button of the side window will do as the holder of the focus: the shortcut has to work
    // for the whole window.
    ASSERT_TRUE(Focus(side, side->findChild<QPushButton*>())) << which;
    QTest::keySequence(side->findChild<QPushButton*>(), panel::QuitShortcut());
    // Lets pending events run, so that the close has taken effect before the main window is
    // checked.
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible()) << which << ": the main window closed";
  }
}

}  // namespace
}  // namespace qv
