/*
 * Drives the calibration memory window and the SMEM file actions through their buttons, and checks
 * what reaches the port, the table, the plots, the written files and the messages. Tests on the
 * recording backend queue the bytes a read is to return, in the order the locations are visited;
 * tests on the simulated board set the chip's memory through Chip(). File dialogs are answered
 * from lists that must be filled before the click: answers for the SMEM load and save,
 * config_answers for the window's own compare, export and plot actions.
 */
#include <QApplication>
#include <QChart>
#include <QImage>
#include <QLegendMarker>
#include <QLineEdit>
#include <QTabWidget>
#include <fstream>

#include "panel_fixture.h"
#include "sim/calibration_tables.h"
#include "support/output_dir.h"
#include "support/temp_files.h"
#include "taps/decoding_tap.h"

namespace qv {
namespace {

using test::R;
using test::Txn;
using test::W;

class CalibrationMemoryTest : public test::PanelTest {
 protected:
  // Triggers the menu item only while the main window has no such window yet, so repeated calls
  // return the same object.
  panel::CalibrationMemoryWindow& View() {
    if (!window->calibrationMemoryWindow) window->mnuCalibrationMemory->trigger();
    return *window->calibrationMemoryWindow;
  }
  // Presses Cancel once `locations` memory locations (four transactions
  // each) have been sent; the bar moves only now and then, so it cannot
  // tell the moment.
  void CancelAt(int locations) {
    // The lambda carries its own countdown, hence mutable. For 3 locations it starts at 12 and
    // clicks Cancel on the twelfth transaction, inside the running action; later transactions take
    // it below 0, so the click happens once.
    auto sink = [this, left = 4 * locations](const SpiTransaction&) mutable {
      if (--left == 0) window->cmdCancel->click();
    };
    cancel_ = std::make_unique<DecodingTap>(sink);
    session->AddObserver(cancel_.get());
  }

  // AddObserver gets a plain pointer, so the tap is owned here to outlive the call to CancelAt.
  std::unique_ptr<DecodingTap> cancel_;
};

TEST_F(CalibrationMemoryTest, OpensBesideThePanelAndSendsNothing) {
  window->show();
  // Lets the show and layout events run, so that the geometry taken next is the settled one.
  QApplication::processEvents();
  const QRect before = window->geometry();
  auto& view = View();
  QApplication::processEvents();
  EXPECT_TRUE(view.isVisible());
  EXPECT_FALSE(view.isModal());
  EXPECT_EQ(window->geometry(), before);
  EXPECT_TRUE(port.Ops().empty());
  EXPECT_EQ(view.fromBox->value(), 1);
  EXPECT_EQ(view.toBox->value(), 132);
  EXPECT_EQ(view.table->rowCount(), 132);
}

TEST_F(CalibrationMemoryTest, ReadBothShowsBothMemoriesAndMarksEveryDifference) {
  Open(Board::Simulated, test::QuickSession());
  Chip().SetSmem(5, 7);  // SMEM starts as the factory table; make it depart at one place
  Chip().SetSmem(100, 1);
  auto& view = View();
  view.cmdReadBoth->click();
  for (int loc = 1; loc <= 132; ++loc) {
    // A location that was not read holds no value, so this must stop the test before the
    // dereferences below.
    ASSERT_TRUE(view.Smem()[loc] && view.Fmem()[loc]) << loc;
    EXPECT_EQ(*view.Fmem()[loc], sim::FactoryTable()[loc]);
    EXPECT_EQ(view.Differs(loc), loc == 5 || loc == 100) << loc;
  }
  EXPECT_EQ(view.table->item(view.Row(5), panel::CalibrationMemoryWindow::kSmem)->text(), "7");
  // The difference is SMEM minus the factory value, so it is negative where the factory value is
  // the larger.
  EXPECT_EQ(view.table->item(view.Row(5), panel::CalibrationMemoryWindow::kDifference)->text(),
            QString::number(7 - sim::FactoryTable()[5]));
  EXPECT_EQ(view.table->item(view.Row(5), 0)->background().color(), QColor(255, 215, 215));
  EXPECT_EQ(view.smemSeries->count(), 132);
  EXPECT_EQ(view.differenceSeries->count(), 132);
  // The 264 reads take four transactions each, 1056 in all, and the log holds one row besides
  // them.
  EXPECT_EQ(window->spiLog.rowCount(), 1 + 2 * 132 * 4);
  EXPECT_EQ(window->spiLog.Text(1, panel::SpiLogModel::kAction), "Read Both");
}

TEST_F(CalibrationMemoryTest, EachLocationIsReadThroughTheMemorySequence) {
  auto& view = View();
  view.fromBox->setValue(7);
  view.toBox->setValue(8);
  // Queued bytes are used up in read order: 40 answers location 7 and 41 answers location 8.
  for (int i = 0; i < 2; ++i) port.QueueByte(static_cast<std::uint8_t>(40 + i));
  view.cmdReadFmem->click();
  // Four transactions make up one location: its number goes to 0x10, 0x0F is set to 2 for the FMEM
  // read, 0x11 gives the value, and 0x0F returns to 0 before the next location is addressed.
  EXPECT_EQ(Sent(), (std::vector<Txn>{W(0x10, 7), W(0x0F, 2), R(0x11, 40), W(0x0F, 0), W(0x10, 8),
                                      W(0x0F, 2), R(0x11, 41), W(0x0F, 0)}));
  EXPECT_EQ(view.table->rowCount(), 2);
  EXPECT_EQ(*view.Fmem()[8], 41);
}

TEST_F(CalibrationMemoryTest, AfterALoadTheSmemCurveIsTheFile) {
  Open(Board::Simulated, test::QuickSession());
  test::TempDir dir;
  const auto path = dir / "cal.txt";
  std::string content;
  // The remainder keeps each value within a byte, and neighbours differ, so a shifted or skipped
  // location would show. Location 52, for example, holds 260 % 256 = 4.
  for (int i = 1; i <= 132; ++i) content += " " + std::to_string((i * 5) % 256) + " \r\n";
  std::ofstream(path) << content;
  answers = {QString::fromStdString(path.string())};
  window->smemFile->cmdFILE2SMEM->click();
  auto& view = View();
  view.cmdReadSmem->click();
  ASSERT_EQ(view.smemSeries->count(), 132);
  // Point i belongs to location i + 1, because locations count from 1.
  for (int i = 0; i < 132; ++i) EXPECT_EQ(view.smemSeries->at(i).y(), ((i + 1) * 5) % 256) << i;
}

TEST_F(CalibrationMemoryTest, CompareWithFileShowsAThirdCurveAndABadFileSendsNothing) {
  test::TempDir dir;
  const auto good = dir / "good.txt", bad = dir / "bad.txt";
  std::ofstream(good) << " 10 \r\n 20 \r\n 30 \r\n";
  // The second line is not a number, so the whole file is refused and the message names that line.
  std::ofstream(bad) << " 10 \r\n x \r\n";
  auto& view = View();
  config_answers = {QString::fromStdString(bad.string())};
  view.cmdCompareFile->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("line 2")) << messages[0].toStdString();
  EXPECT_TRUE(port.Ops().empty());
  config_answers = {QString::fromStdString(good.string())};
  view.cmdCompareFile->click();
  EXPECT_TRUE(port.Ops().empty()) << "a comparison sends nothing";
  EXPECT_EQ(view.fileSeries->count(), 3);
  EXPECT_EQ(view.table->item(view.Row(2), panel::CalibrationMemoryWindow::kFile)->text(), "20");
}

TEST_F(CalibrationMemoryTest, CsvExportHoldsEveryColumnAndPlotsSaveAsPngAndSvg) {
  test::TempDir dir;
  const auto file = dir / "cal.txt";
  std::ofstream(file) << " 10 \r\n 20 \r\n";
  auto& view = View();
  view.fromBox->setValue(1);
  view.toBox->setValue(3);
  for (int i = 0; i < 3; ++i) port.QueueByte(static_cast<std::uint8_t>(i + 1));
  view.cmdReadSmem->click();
  // One answer for each dialog, in the order of the four clicks below: compare, CSV export, then
  // two plot saves.
  config_answers = {QString::fromStdString(file.string()),
                    QString::fromStdString((dir / "m.csv").string()),
                    QString::fromStdString((dir / "p.png").string()),
                    QString::fromStdString((dir / "p.svg").string())};
  view.cmdCompareFile->click();
  view.cmdExportCsv->click();
  // The fmem column is empty because only SMEM was read, and location 3 has no file value because
  // the file has two lines.
  EXPECT_EQ(test::ReadFile(dir / "m.csv"), "location,smem,fmem,file\n1,1,,10\n2,2,,20\n3,3,,\n");
  view.cmdSavePlot->click();
  // This second click takes the .svg answer; the extension of the chosen file decides the format.
  view.cmdSavePlot->click();
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(test::ReadFile(dir / "p.png").substr(1, 3), "PNG");
  EXPECT_NE(test::ReadFile(dir / "p.svg").find("<svg"), std::string::npos);
  // The folder "no" was never created, so the file cannot be opened and the export has to report
  // it.
  config_answers = {QString::fromStdString((dir / "no" / "m.csv").string())};
  view.cmdExportCsv->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("Cannot export")) << messages[0].toStdString();
}

// A screen too small for the table beside the plots gets them on tabs; a
// larger one puts them back as they were. Save Plot draws both plots either way.
TEST_F(CalibrationMemoryTest, OnASmallScreenTheTableAndPlotsAreTabsAndSavePlotHoldsBoth) {
  Open(Board::Simulated);
  window->show();
  auto& view = View();
  view.cmdReadBoth->click();
  QApplication::processEvents();
  // Positions are mapped to the window because a widget's own geometry is relative to its parent,
  // and the parent changes when the widget moves onto a tab.
  const auto geometries = [&] {
    QList<QRect> g;
    for (QWidget* w : {static_cast<QWidget*>(view.table), static_cast<QWidget*>(view.valuesView),
                       static_cast<QWidget*>(view.differenceView)})
      g.append(QRect(w->mapTo(&view, QPoint()), w->size()));
    return g;
  };
  const QList<QRect> side_by_side = geometries();
  const QSize size = view.size();
  ASSERT_FALSE(view.tabs->isVisible());
  test::TempDir dir;
  // Small comes first, so that the second pass tests the way back from tabs to the recorded
  // layout.
  for (const bool small : {true, false}) {
    // FitInto is told the space available and picks the layout; resize then sets the window's own
    // size, which in the second pass is the one it started with.
    view.FitInto(small ? QSize(600, 330) : QSize(2000, 2000));
    view.resize(small ? QSize(600, 330) : size);
    QApplication::processEvents();
    EXPECT_EQ(view.tabs->isVisible(), small);
    if (small) {
      ASSERT_EQ(view.tabs->count(), 3);
      EXPECT_EQ(view.tabs->widget(0), view.table);
      EXPECT_EQ(view.tabs->widget(1), view.valuesView);
      EXPECT_EQ(view.tabs->widget(2), view.differenceView);
      EXPECT_TRUE(view.readout->isVisible());
    } else {
      EXPECT_EQ(geometries(), side_by_side) << "back as it was";
    }
    const auto png = dir / (small ? "tabs.png" : "side.png");
    config_answers = {QString::fromStdString(png.string())};
    view.cmdSavePlot->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    const QImage picture(QString::fromStdString(png.string()));
    ASSERT_FALSE(picture.isNull());
    const qreal ratio = view.devicePixelRatioF();
    // The picture is measured in device pixels and the widgets in logical ones, hence the ratio;
    // the 1 allows for rounding. The height has to hold both plots, one above the other.
    EXPECT_GE(picture.height(),
              (view.valuesView->height() + view.differenceView->height()) * ratio - 1);
    // The lower plot is drawn: the difference series' colour is in its half.
    const QColor line = view.differenceSeries->pen().color();
    bool found = false;
    for (int y = picture.height() / 2; y < picture.height() && !found; ++y)
      for (int x = 0; x < picture.width() && !found; ++x) found = picture.pixelColor(x, y) == line;
    EXPECT_TRUE(found) << (small ? "tabs" : "side by side");
  }
}

// The plots as a reader takes them in: every marker whole inside its plot,
// zero a labelled tick with room for its label, ticks far enough apart that
// none is hidden; a file given before a read is not said to agree.
TEST_F(CalibrationMemoryTest, EveryPointAndZeroAreShownWholeAndLabelled) {
  Open(Board::Simulated);
  window->show();
  auto& view = View();
  view.toBox->setValue(20);
  test::TempDir dir;
  const auto file = dir / "cal.txt";
  std::ofstream(file) << " 10 \r\n 20 \r\n";
  ASSERT_TRUE(view.CompareWith(QString::fromStdString(file.string())));
  EXPECT_TRUE(view.fileNote->text().contains("not compared yet"))
      << view.fileNote->text().toStdString();
  EXPECT_FALSE(view.fileNote->text().contains("0 differ")) << view.fileNote->text().toStdString();
  view.cmdReadBoth->click();
  int deep = -1;
  // Looks for a location whose factory value can be lowered by 94 without going below 0.
  for (int loc = 1; loc <= 20 && deep < 0; ++loc)
    if (*view.Fmem()[loc] >= 94) deep = loc;
  ASSERT_GE(deep, 0) << "no FMEM value of 94 or more to depart from";
  Chip().SetSmem(deep, *view.Fmem()[deep] - 94);  // differences -94 and 0, as the issue saw
  view.cmdReadBoth->click();
  EXPECT_TRUE(view.fileNote->text().contains("differ from SMEM (marked)"))
      << view.fileNote->text().toStdString();
  // The smaller size leaves less height between ticks, so an interval that suits the first size
  // may be too tight here.
  for (const QSize size : {QSize(1000, 620), QSize(760, 480)}) {
    view.resize(size);
    QApplication::processEvents();
    for (QChartView* plot : {view.valuesView, view.differenceView}) {
      QChart* chart = plot->chart();
      const QRectF area = chart->plotArea();
      const int line = plot->fontMetrics().height();
      // The cast is unchecked: the first vertical axis has to be a QValueAxis, as each series
      // below has to be a QXYSeries.
      auto* y = static_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
      const std::string name = chart->title().toStdString() + " at " +
                               std::to_string(size.width()) + "x" + std::to_string(size.height());
      // Ticks at multiples of the interval from 0, all apart enough to be labelled.
      const double step_px = y->tickInterval() * area.height() / (y->max() - y->min());
      EXPECT_GE(step_px, 1.5 * line) << name;
      ASSERT_LE(y->min(), 0) << name;
      ASSERT_GE(y->max(), 0) << name;
      const QPointF zero = chart->mapToPosition(QPointF(1, 0));
      // Screen y grows downwards, so this is the space above the zero line, where the upper half
      // of its label has to fit.
      EXPECT_GE(zero.y() - area.top(), line / 2.0) << name << ": zero's label has no room";
      EXPECT_GE(area.bottom() - zero.y(), 0) << name;
      for (QAbstractSeries* series : chart->series()) {
        auto* xy = static_cast<QXYSeries*>(series);
        // A marker is centred on its point. Shrinking the plot area by half a marker on each side
        // means that a centre inside it has its whole marker inside the plot.
        const qreal half = xy->markerSize() / 2;
        for (const QPointF& p : xy->points()) {
          const QPointF at = chart->mapToPosition(p, xy);
          EXPECT_TRUE(area.adjusted(half, half, -half, -half).contains(at))
              << name << ": " << xy->name().toStdString() << " at " << p.x() << "," << p.y()
              << " cut by the plot's edge";
        }
      }
    }
  }
  EXPECT_EQ(view.differenceAxis->tickInterval() > 0, true);
}

// In a dark palette the plots, the table's marks and the indicators take
// the palette's colours; the two File swatches match in either.
TEST_F(CalibrationMemoryTest, PlotsAndIndicatorsFollowThePalette) {
  Open(Board::Simulated);
  window->show();
  auto& view = View();
  view.toBox->setValue(10);
  Chip().SetSmem(3, 1);
  view.cmdReadBoth->click();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  dark.setColor(QPalette::Base, QColor(25, 25, 25));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Mid, QColor(90, 90, 90));
  const QPalette light = QApplication::palette();
  // Light, dark, then light again: the last pass shows that the colours follow a change in both
  // directions, and it puts back the palette that the whole application shares.
  for (const bool is_dark : {false, true, false}) {
    QApplication::setPalette(is_dark ? dark : light);
    // Widgets learn of a new palette through events, which have to be handled before any colour is
    // read.
    QApplication::processEvents();
    const QPalette& p = view.palette();
    for (QChartView* plot : {view.valuesView, view.differenceView}) {
      QChart* chart = plot->chart();
      EXPECT_EQ(chart->backgroundBrush().color(), p.color(QPalette::Base)) << is_dark;
      EXPECT_EQ(chart->titleBrush().color(), p.color(QPalette::Text)) << is_dark;
      for (QAbstractAxis* axis : chart->axes())
        EXPECT_EQ(axis->labelsColor(), p.color(QPalette::Text)) << is_dark;
      // Every line stands out from the plot's ground.
      for (QAbstractSeries* series : chart->series()) {
        const QColor c = static_cast<QXYSeries*>(series)->color();
        // Lightness runs from 0 to 255. On the dark base of 25, a line therefore needs a lightness
        // of at least 85.
        EXPECT_GE(std::abs(c.lightness() - p.color(QPalette::Base).lightness()), 60)
            << series->name().toStdString() << (is_dark ? " dark" : " light");
      }
    }
    // Reads the colour the legend shows for a series, which can differ from the colour of the
    // series itself.
    const auto swatch = [&](QAbstractSeries* s) {
      return view.valuesView->chart()->legend()->markers(s).front()->brush().color();
    };
    EXPECT_EQ(swatch(view.fileSeries), swatch(view.fileDiffersSeries));
    EXPECT_EQ(view.fileDiffersSeries->borderColor(), view.fileDiffersSeries->color());
    EXPECT_EQ(view.table->item(view.Row(3), 0)->background().color(),
              is_dark ? view.kDarkDiffersColour : view.kDiffersColour);
    // An unlit indicator is drawn in the field colour, not white on dark.
    auto* unlit = window->calibration->shpUserCal;
    ASSERT_FALSE(unlit->Lit());
    // The centre pixel belongs to the indicator's fill, away from its outline.
    const QImage picture = unlit->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2),
              unlit->palette().color(QPalette::Base))
        << is_dark;
  }
}

TEST_F(CalibrationMemoryTest, CancellingAReadStopsBetweenTwoLocations) {
  auto& view = View();
  // Has to be set up before the click, because the whole read runs inside click().
  CancelAt(3);
  view.cmdReadSmem->click();
  EXPECT_EQ(Sent().size(), 3u * 4) << "three locations read, then stopped";
  EXPECT_TRUE(view.Smem()[3]);
  EXPECT_FALSE(view.Smem()[4]);
  EXPECT_FALSE(window->progress->isVisible());
}

TEST_F(CalibrationMemoryTest, CancellingASaveLeavesTheOldFileAndSaysSo) {
  test::TempDir dir;
  const auto path = dir / "cal.txt";
  std::ofstream(path) << "old\r\n";
  answers = {QString::fromStdString(path.string())};
  CancelAt(57);
  window->smemFile->cmdSMEM2FILE->click();
  EXPECT_EQ(Sent().size(), 57u * 4);
  EXPECT_EQ(test::ReadFile(path), "old\r\n");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(
      messages[0].contains("cancelled after 57 of 132 locations; the file was left as it was"))
      << messages[0].toStdString();
  int entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.Path());
       it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file";
}

TEST_F(CalibrationMemoryTest, CancellingALoadSaysWhichLocationsWereWritten) {
  test::TempDir dir;
  const auto path = dir / "cal.txt";
  std::string content;
  for (int i = 1; i <= 20; ++i) content += " 9 \r\n";
  std::ofstream(path) << content;
  answers = {QString::fromStdString(path.string())};
  // The file has twenty lines, so stopping after 12 locations leaves 13 to 20 unwritten.
  CancelAt(12);
  window->smemFile->cmdFILE2SMEM->click();
  EXPECT_EQ(Sent().size(), 12u * 4);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("SMEM locations 1..12 were written, 13..20 were not"))
      << messages[0].toStdString();
  EXPECT_TRUE(offered.isEmpty()) << "no verify offer after a cancelled load";
}

TEST_F(CalibrationMemoryTest, TheWindowPaintsAndOtherActionsWaitDuringALongAction) {
  Open(Board::Recording, test::QuickSession());
  // The window's clock moves 5 ms each time the action asks it, however
  // fast the machine runs the steps.
  std::int64_t now = 0;
  window->UseClock([&now] { return now += 5; });
  auto& view = View();
  view.show();
  int progress_updates = 0, last = 0;
  bool rising = true, refused_meanwhile = false;
  QObject::connect(window->progress, &QProgressBar::valueChanged, window.get(), [&](int value) {
    if (value == 0) return;  // set as the action begins
    ++progress_updates;
    // Compared with the previous value before last is updated; one repeated or falling value
    // clears the flag for good.
    rising = rising && value > last;
    last = value;
    // Only the first movement of the bar tries the second action. The signal is delivered directly
    // on this thread, so the click happens while the read is still on the call stack.
    if (progress_updates == 1) {
      const auto before = port.Ops().size();
      window->cmdSWReset->click();  // clicked while the read runs
      // An unchanged operation count shows that the refused click sent nothing, and the status
      // text shows that the user was told why.
      refused_meanwhile = port.Ops().size() == before &&
                          window->StatusText() == "\"SW Reset\" not run: \"Read Both\" is running";
    }
  });
  view.cmdReadBoth->click();
  // The bar moves ten times a second once it shows, and the 264 locations
  // take seconds of that clock.
  EXPECT_GE(progress_updates, 3);
  EXPECT_TRUE(rising);
  EXPECT_TRUE(refused_meanwhile);
  EXPECT_EQ(Sent().size(), 264u * 4) << "nothing else was sent in between";
}

TEST_F(CalibrationMemoryTest, ScreenshotAfterReadBoth) {
  Open(Board::Simulated, test::QuickSession());
  Chip().SetSmem(40, 0);
  auto& view = View();
  view.cmdReadBoth->click();
  // Lets pending layout and paint events run before the picture is taken.
  QApplication::processEvents();
  EXPECT_TRUE(view.grab().toImage().save(
      QString::fromStdString(test::OutputPath("calibration-memory-screenshot.png"))));
}

}  // namespace
}  // namespace qv
