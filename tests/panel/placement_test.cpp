// Windows beside the main one stay within the available geometry of the
// main window's screen. ctest runs this at scale factors 1 to 2 on a
// 1366 x 768 and a 1920 x 1080 screen (offscreen, QV_EXPECT_SCREENS names
// them); with any other screens it checks those.

#include <QChart>
#include <QChartView>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "panel/calibration_memory_window.h"
#include "panel/side_window.h"
#include "panel_fixture.h"

namespace qv {
namespace {

using panel::SideWindow;

QString Text(const QRect& r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

TEST(SideWindowPlacement, BesideWhereThereIsRoomElseWithinTheScreen) {
  const QRect screen(0, 0, 1366, 728);
  const QRect owner(100, 50, 530, 560);
  struct Case {
    const char* what;
    QRect owner;
    QSize frame;
    QRect expected;
  };
  const Case cases[] = {
      {"to the right", owner, QSize(600, 500), QRect(638, 50, 600, 500)},
      {"no room right: to the left", QRect(700, 50, 530, 560), QSize(600, 500),
       QRect(92, 50, 600, 500)},
      {"no room either side: as far right as fits", QRect(400, 50, 530, 560), QSize(1000, 500),
       QRect(366, 50, 1000, 500)},
      {"taller than the room below: moved up", QRect(100, 400, 530, 300), QSize(600, 500),
       QRect(638, 228, 600, 500)},
      {"larger than the screen: shrunk to it", owner, QSize(2000, 1240), screen},
      {"owner off to the left", QRect(-600, 50, 530, 560), QSize(600, 500), QRect(0, 50, 600, 500)},
      // Right of 1229 by the gap, 128 wide, it ends at the last column, 1365.
      {"just fits to the right", QRect(700, 50, 530, 560), QSize(128, 500),
       QRect(1238, 50, 128, 500)},
      {"one pixel too wide for the right: to the left", QRect(700, 50, 530, 560), QSize(129, 500),
       QRect(563, 50, 129, 500)},
  };
  for (const auto& c : cases) {
    const QRect placed = SideWindow::PlaceBeside(c.owner, c.frame, screen);
    EXPECT_EQ(placed, c.expected) << c.what << ": " << Text(placed).toStdString();
    EXPECT_TRUE(screen.contains(placed)) << c.what;
  }
  // A stored place on a screen that is gone comes back inside.
  EXPECT_EQ(SideWindow::KeepWithin(QRect(3000, 900, 600, 500), screen), QRect(766, 228, 600, 500));
  EXPECT_EQ(SideWindow::KeepWithin(QRect(10, 10, 600, 500), screen), QRect(10, 10, 600, 500))
      << "inside: kept";
}

// Calibration Memory on any screen: every button whole, every column of the
// table in view, and each plot tall enough for its axis title and a few
// labelled ticks (side by side, or each on its tab).
void ExpectEveryPartReadable(panel::CalibrationMemoryWindow& w, double factor) {
  const std::string at = " at " + std::to_string(factor);
  for (QPushButton* button : w.findChildren<QPushButton*>()) {
    EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
        << button->text().toStdString() << " cut" << at;
  }
  auto* tabs = w.findChild<QTabWidget*>();
  const bool tabbed = tabs && tabs->isVisible();
  QWidget* shown_before = tabbed ? tabs->currentWidget() : nullptr;
  for (QWidget* part : std::initializer_list<QWidget*>{w.table, w.valuesView, w.differenceView}) {
    if (tabbed) tabs->setCurrentWidget(part);
    QApplication::processEvents();
    EXPECT_TRUE(part->isVisible()) << part->accessibleName().toStdString() << at;
    if (part == w.table) {
      EXPECT_LE(w.table->horizontalHeader()->length(), w.table->viewport()->width())
          << "a column scrolls out" << at;
      continue;
    }
    auto* chart = static_cast<QChartView*>(part)->chart();
    const QFontMetrics metrics(chart->axes(Qt::Vertical).front()->titleFont());
    const QRectF plot = chart->plotArea();
    const QString title = chart->axes(Qt::Vertical).front()->titleText();
    EXPECT_GE(plot.height(), std::max(4 * metrics.height(), metrics.horizontalAdvance(title)))
        << chart->title().toStdString() << ": plot area " << plot.height() << " px tall" << at;
    EXPECT_GE(plot.width(), QFontMetrics(chart->titleFont()).horizontalAdvance(chart->title()))
        << chart->title().toStdString() << at;
  }
  if (tabbed) tabs->setCurrentWidget(shown_before);
}

class PanelPlacement : public test::PanelTest {};

TEST_F(PanelPlacement, EveryWindowOpensWithinTheScreenOfTheMainWindow) {
  const double factor =
      qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
  const QStringList expected =
      qEnvironmentVariable("QV_EXPECT_SCREENS").split(',', Qt::SkipEmptyParts);
  for (const QString& size : expected) {
    bool found = false;
    for (QScreen* screen : QGuiApplication::screens()) {
      // Logical pixels are whole: at 1.5, 1366 becomes 911 and 911 x 1.5 is 1366.5.
      const QStringList wh = size.split('x');
      found =
          found || (std::abs(screen->geometry().width() * factor - wh[0].toDouble()) <= factor &&
                    std::abs(screen->geometry().height() * factor - wh[1].toDouble()) <= factor);
    }
    EXPECT_TRUE(found) << "no " << size.toStdString() << " screen at " << factor;
  }
  for (QScreen* screen : QGuiApplication::screens()) {
    Open(Board::Recording);
    const QRect available = screen->availableGeometry();
    window->setScreen(screen);
    window->move(available.topLeft() + QPoint(10, 10));
    window->show();
    QApplication::processEvents();
    ASSERT_EQ(window->screen(), screen);
    window->mnuSpiLog->trigger();
    window->mnuRegisterMap->trigger();
    window->mnuCalibrationMemory->trigger();
    window->mnuRecordScript->trigger();
    QApplication::processEvents();
    for (QWidget* w :
         std::initializer_list<QWidget*>{window->spiLogWindow, window->registerMapWindow,
                                         window->calibrationMemoryWindow, window->scriptWindow}) {
      EXPECT_TRUE(available.contains(w->frameGeometry()))
          << w->windowTitle().toStdString() << " at " << Text(w->frameGeometry()).toStdString()
          << " on " << Text(available).toStdString() << " at " << factor;
      EXPECT_GE(w->width(), w->minimumSizeHint().width())
          << w->windowTitle().toStdString() << " squeezed";
      EXPECT_GE(w->height(), w->minimumSizeHint().height())
          << w->windowTitle().toStdString() << " squeezed";
    }
    ExpectEveryPartReadable(*window->calibrationMemoryWindow, factor);
    // The main window too: on a screen smaller than it, it scrolls instead.
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << "main window at " << Text(window->frameGeometry()).toStdString() << " on "
        << Text(available).toStdString() << " at " << factor;
    const bool fits = window->Client()->visibleRegion().boundingRect() == window->Client()->rect();
    if (!fits) {
      // Every control can be scrolled to and then seen whole.
      for (QPushButton* control : window->Client()->findChildren<QPushButton*>()) {
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        window->scrollArea()->ensureWidgetVisible(control, 0, 0);
        EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect())
            << control->text().toStdString() << " cannot be brought into view at " << factor;
      }
    }
    EXPECT_TRUE(port.Ops().empty()) << "opening windows sends nothing";
  }
}

}  // namespace
}  // namespace qv
