/*
 * Checks the log of SPI transactions, both the model behind it and the window that shows it.
 * Clicks on the panel add rows to window->spiLog whether or not the log window has been opened, so
 * the tests of row contents read the model directly. The others open the window from the menu to
 * check its placement, saving, clearing and repainting during a long action. Opening the panel
 * already logs one start-up write, so a test's own rows begin at index 1.
 */
#include <QFile>
#include <QScreen>
#include <filesystem>

#include "panel/spi_log_window.h"
#include "panel_fixture.h"

namespace qv {
namespace {

using test::PanelTest;

QStringList Row(const panel::SpiLogModel& log, int row) {
  QStringList cells;
  for (int c = 0; c < panel::SpiLogModel::kColumns; ++c) cells << log.Text(row, c);
  return cells;
}

TEST_F(PanelTest, SpiLogOpensBesideThePanelWithoutMovingIt) {
  window->show();
  // Lets the window system settle the panel's position before it is taken as the reference.
  QApplication::processEvents();
  const QRect before = window->geometry();
  window->mnuSpiLog->trigger();
  QApplication::processEvents();
  ASSERT_NE(window->spiLogWindow, nullptr);
  EXPECT_TRUE(window->spiLogWindow->isVisible());
  EXPECT_FALSE(window->spiLogWindow->isModal());
  EXPECT_TRUE(window->spiLogWindow->isWindow());
  EXPECT_EQ(window->geometry(), before);
  // Beside the panel where the screen has room, else inside the screen.
  const QRect screen = window->screen()->availableGeometry();
  const QRect log = window->spiLogWindow->frameGeometry();
  EXPECT_TRUE(screen.contains(log))
      << log.x() << "," << log.y() << " " << log.width() << "x" << log.height();
  // The 8 pixels are the gap between the windows. With the panel's right edge at 600 and a log 500
  // wide, the log must stand to the right if the screen reaches at least 1108.
  if (window->frameGeometry().right() + 8 + log.width() <= screen.right()) {
    EXPECT_GE(log.x(), window->frameGeometry().right());
  }
  EXPECT_EQ(window->mnuView->title(), "&View");
  EXPECT_EQ(window->mnuSpiLog->text(), "SPI &Log...");
}

TEST_F(PanelTest, SpiLogHasOneRowPerTransactionWithItsAction) {
  auto& log = window->spiLog;
  ASSERT_EQ(log.rowCount(), 1) << "the start-up write";
  EXPECT_EQ(Row(log, 0), (QStringList{"1", "W", "0x00 RegSetup", "00", "00000000", "start-up"}));

  window->cmdSWReset->click();
  // The byte must be queued before the click, since the read takes it at once. The last read here
  // has nothing queued and gets FF.
  port.QueueByte(0xA5);
  window->calibration->cmdReadCalMem->click();
  window->cmdHWReset->click();
  window->anyRegister->txtRegisterAddr->setText("1c");
  window->anyRegister->cmdReadAnyReg->click();
  ASSERT_EQ(log.rowCount(), 5);
  EXPECT_EQ(Row(log, 1), (QStringList{"2", "W", "0x00 RegSetup", "20", "00100000", "SW Reset"}));
  EXPECT_EQ(Row(log, 2), (QStringList{"3", "R", "0x0E RegCal", "A5", "10100101", "Get CALSTAT"}));
  // A hardware reset moves no register data, so those cells stay blank, but it still takes a
  // number.
  EXPECT_EQ(Row(log, 3), (QStringList{"4", "HW reset", "", "", "", "HW Reset"}));
  // This address has no name in the register table, so the cell shows the address alone, in upper
  // case although it was typed as "1c".
  EXPECT_EQ(Row(log, 4), (QStringList{"5", "R", "0x1C", "FF", "11111111", "HexData Get"}));
}

TEST_F(PanelTest, SpiLogShowsTheRegisterTablesFieldsAsATip) {
  auto& log = window->spiLog;
  port.QueueByte(0xA5);
  window->calibration->cmdReadCalMem->click();
  window->anyRegister->txtRegisterAddr->setText("1c");
  window->anyRegister->cmdReadAnyReg->click();
  const auto tip = [&](int row) {
    return log.data(log.index(row, panel::SpiLogModel::kRegister), Qt::ToolTipRole).toString();
  };
  // Fields with named values appear by name, while CALCLK appears as a plain number.
  EXPECT_EQ(tip(1), "CALVALID=invalid CALSTAT=Factory-CAL CALCLK=5");
  EXPECT_TRUE(tip(2).isEmpty()) << "0x1C has no fields";
}

TEST_F(PanelTest, SpiLogClearSaveAndKeepsTheNewestRows) {
  auto& log = window->spiLog;
  window->mnuSpiLog->trigger();
  window->cmdSWReset->click();
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-spilog-" + std::to_string(::getpid()));
  QString error;
  ASSERT_TRUE(window->spiLogWindow->SaveTo(QString::fromStdString(path.string()), &error))
      << error.toStdString();
  QFile file(QString::fromStdString(path.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  // One heading, the start-up write and the reset. The empty part after the last line end has been
  // skipped.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "#\tR/W\tRegister\tHex\tBinary\tAction");
  EXPECT_EQ(lines[2], "2\tW\t0x00 RegSetup\t20\t00100000\tSW Reset");
  std::filesystem::remove(path);
  // A failed save returns false and names the path in the error.
  EXPECT_FALSE(window->spiLogWindow->SaveTo("/nonexistent-dir/log.txt", &error));
  EXPECT_TRUE(error.contains("/nonexistent-dir/log.txt"));

  window->spiLogWindow->cmdClear->click();
  EXPECT_EQ(log.rowCount(), 0);
  window->cmdSWReset->click();
  EXPECT_EQ(log.Text(0, 0), "3") << "numbers keep running after a clear";

  SpiTransaction t;
  // The reset above is number 3, so these rows run from 4 to kMaxRows + 8. Of the kMaxRows + 6
  // rows the oldest six, 3 to 8, are dropped and 9 comes first.
  for (int i = 0; i < panel::SpiLogModel::kMaxRows + 5; ++i) log.Append(t, "bulk");
  EXPECT_EQ(log.rowCount(), panel::SpiLogModel::kMaxRows);
  EXPECT_EQ(log.Text(0, 0), "9") << "the oldest rows went first";
}

// Counts paints of the log's table while a handler keeps the event loop waiting.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  // Returning false passes the event on, so the table still paints as usual.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(PanelTest, SpiLogRowsAppearWhileALongActionRuns) {
  Open(Board::Simulated);
  window->show();
  window->mnuSpiLog->trigger();
  QApplication::processEvents();
  PaintCounter counter;
  // Installed after the events above were handled, so the paints of the window's first appearance
  // are not counted.
  window->spiLogWindow->view->viewport()->installEventFilter(&counter);
  std::vector<int> rows_seen;
  // The box changes once for each location and once more at the end, which makes it a clock for
  // sampling the row count.
  QObject::connect(window->anyRegister->txtRegisterData, &QLineEdit::textChanged,
                   [&](const QString&) { rows_seen.push_back(window->spiLog.rowCount()); });
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-spilog-save-" + std::to_string(::getpid()));
  answers = {QString::fromStdString(path.string())};
  window->smemFile->cmdSMEM2FILE->click();
  std::filesystem::remove(path);
  ASSERT_EQ(rows_seen.size(), 133u);
  EXPECT_EQ(rows_seen[1] - rows_seen[0], 4)
      << "each location's four transactions are in before the next";
  // The click returns only when the save is over, so these paints happened inside it. Qt merges
  // repaints, so no exact count can be expected.
  EXPECT_GT(counter.paints, 5) << "the table was repainted during the save";
  // The start-up row plus 132 locations of four transactions each.
  EXPECT_EQ(window->spiLog.rowCount(), 1 + 528);
}

}  // namespace
}  // namespace qv
