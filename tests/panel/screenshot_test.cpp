// Renders the whole window offscreen to a PNG in the build tree and checks
// a few pixels of what a person would see.

#include <QDir>
#include <QImage>
#include <QPixmap>

#include "panel/shape_indicator.h"
#include "panel_fixture.h"
#include "support/output_dir.h"

namespace qv {
namespace {

using test::PanelTest;

TEST_F(PanelTest, ScreenshotShowsTheCalibrationStatusAfterGetCalstat) {
  Open(Board::Simulated);
  window->show();
  QApplication::processEvents();
  window->calibration->cmdReadCalMem->click();  // power-on: Factory-CAL, valid
  QApplication::processEvents();

  const QImage image = window->grab().toImage();
  const QString path = QString::fromStdString(test::OutputPath("panel-screenshot.png"));
  ASSERT_TRUE(image.save(path));
  std::printf("screenshot: %s\n", qPrintable(path));

  auto centre = [&](QWidget* w) {
    return image.pixelColor(w->mapTo(window.get(), w->rect().center()));
  };
  auto& cal = *window->calibration;
  EXPECT_EQ(centre(cal.shpFactoryCal), panel::ShapeIndicator::kMarked);
  EXPECT_EQ(centre(cal.shpCalFlag), panel::ShapeIndicator::kMarked);
  EXPECT_EQ(centre(cal.shpUserCal), panel::ShapeIndicator::kClear);
  EXPECT_EQ(centre(cal.shpUnCal), panel::ShapeIndicator::kClear);
  EXPECT_GE(image.width(), 521);
}

}  // namespace
}  // namespace qv
