// Every window rendered to a PNG in the build tree, at the scale factor
// ctest runs it at (1 and 2): for a person to look at, and checked to be
// the window's whole size with its controls painted.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include "panel_fixture.h"
#include "support/output_dir.h"

namespace qv {
namespace {

class PanelScreens : public test::PanelTest {};

TEST_F(PanelScreens, EveryWindowIsSavedAsAPicture) {
  const QString factor = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? QString::fromLocal8Bit(qgetenv("QT_SCALE_FACTOR"))
                             : QString("1");
  // In the light palette the program starts with, then in a dark one.
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 45));
  dark.setColor(QPalette::WindowText, QColor(225, 225, 225));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
  dark.setColor(QPalette::Text, QColor(225, 225, 225));
  dark.setColor(QPalette::Button, QColor(55, 55, 55));
  dark.setColor(QPalette::ButtonText, QColor(225, 225, 225));
  dark.setColor(QPalette::Mid, QColor(95, 95, 95));
  const QPalette light = QApplication::palette();
  for (const bool is_dark : {false, true}) {
    // A desktop's dark theme is in place before the program's windows open.
    QApplication::setPalette(is_dark ? dark : light);
    Open(Board::Simulated);
    window->show();
    window->calibration->cmdReadCalMem->click();
    window->mnuSpiLog->trigger();
    window->mnuRegisterMap->trigger();
    window->registerMapWindow->cmdReadAll->click();
    window->mnuCalibrationMemory->trigger();
    window->mnuRecordScript->trigger();
    QApplication::processEvents();
    const std::pair<const char*, QWidget*> windows[] = {
        {"main", window.get()},
        {"spi-log", window->spiLogWindow},
        {"register-map", window->registerMapWindow},
        {"calibration-memory", window->calibrationMemoryWindow},
        {"script-recorder", window->scriptWindow},
    };
    for (const auto& [name, w] : windows) {
      const QPixmap picture = w->grab();
      const QString path = QString::fromStdString(
          test::OutputPath(std::string("window-") + name + (is_dark ? "-dark" : "") + "-scale-" +
                           factor.toStdString() + ".png"));
      ASSERT_TRUE(picture.save(path)) << path.toStdString();
      std::printf("screenshot: %s\n", qPrintable(path));
      EXPECT_EQ(picture.deviceIndependentSize().toSize(), w->size()) << name;
      // Something is drawn: more than one colour in the picture.
      const QImage image = picture.toImage();
      const QColor corner = image.pixelColor(0, 0);
      bool drawn = false;
      for (int y = 0; y < image.height() && !drawn; y += 7)
        for (int x = 0; x < image.width() && !drawn; x += 7)
          drawn = image.pixelColor(x, y) != corner;
      EXPECT_TRUE(drawn) << name;
      if (is_dark) {
        // No white card left: the brightest large area is the palette's.
        int white = 0, samples = 0;
        for (int y = 0; y < image.height(); y += 5)
          for (int x = 0; x < image.width(); x += 5, ++samples)
            white += image.pixelColor(x, y).lightness() > 235;
        EXPECT_LT(white * 20, samples) << name << ": " << white << " of " << samples << " white";
      }
    }
  }
  QApplication::setPalette(light);
}

}  // namespace
}  // namespace qv
