// Plot axes: round steps, zero among the ticks, the data inside; and the
// calibration memory window's plots set up that way, with titles.

#include "panel/nice_axis.h"

#include <QApplication>
#include <cmath>

#include "panel_fixture.h"

namespace qv {
namespace {

using panel::MakeNiceAxis;
using panel::NiceAxis;

TEST(NiceAxis, RoundStepsThatIncludeZeroForATableOfDataRanges) {
  struct Case {
    int low, high;
    NiceAxis expected;
  };
  const Case cases[] = {
      {0, 0, {-1, 1, 1}},        // no difference at all: -1, 0, 1
      {-66, 57, {-80, 60, 20}},  // some: the zero line is a tick
      {57, -66, {-80, 60, 20}},  // either order
      {0, 255, {0, 300, 50}},    // a byte's whole range
      {4, 249, {0, 250, 50}},    // data above zero: still from 0
      {100, 180, {0, 200, 50}},
      {-3, -1, {-3, 0, 1}},  // below zero: up to 0
      {0, 7, {0, 7, 1}},
      {0, 9, {0, 10, 2}},
      {-200, 5, {-200, 50, 50}},
      {0, 1000, {0, 1000, 200}},
      {-32768, 32767, {-40000, 40000, 10000}},
  };
  for (const auto& c : cases) {
    const NiceAxis axis = MakeNiceAxis(c.low, c.high);
    const std::string what = std::to_string(c.low) + ".." + std::to_string(c.high);
    EXPECT_EQ(axis.low, c.expected.low) << what;
    EXPECT_EQ(axis.high, c.expected.high) << what;
    EXPECT_EQ(axis.step, c.expected.step) << what;
    // What makes it nice, whatever the table says.
    EXPECT_LE(axis.low, std::min({c.low, c.high, 0})) << what;
    EXPECT_GE(axis.high, std::max({c.low, c.high, 0})) << what;
    EXPECT_EQ(axis.low % axis.step, 0) << what;
    EXPECT_EQ(axis.high % axis.step, 0) << what;
    EXPECT_LE((axis.high - axis.low) / axis.step, 8) << what;
    int mantissa = axis.step;
    while (mantissa % 10 == 0) mantissa /= 10;
    EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 5) << what << ": step " << axis.step;
  }
  EXPECT_EQ(panel::NiceStep(1, 132), 20);
  EXPECT_EQ(panel::NiceStep(7, 8), 1);
}

class PlotAxes : public test::PanelTest {};

TEST_F(PlotAxes, TheWindowsPlotsTickAtRoundValuesWithTitles) {
  Open(Board::Simulated, test::QuickSession());
  window->mnuCalibrationMemory->trigger();
  auto& view = *window->calibrationMemoryWindow;
  // Each axis: ticks at round steps (1, 2 or 5 times a power of ten) counted
  // from 0, the outer ticks holding the data, and half a step of room
  // beyond them (a location axis: half a location).
  struct Expect {
    QValueAxis* axis;
    QString title;
    double low, high;  // the data the axis must hold
    double step = 0;   // when fixed
  };
  auto check = [&](const char* when, std::initializer_list<Expect> expected) {
    for (const auto& e : expected) {
      const std::string what = std::string(when) + " " + e.title.toStdString();
      EXPECT_EQ(e.axis->titleText(), e.title) << when;
      EXPECT_EQ(e.axis->tickType(), QValueAxis::TicksDynamic) << what;
      EXPECT_EQ(e.axis->tickAnchor(), 0) << what;
      const double step = e.axis->tickInterval();
      if (e.step) {
        EXPECT_EQ(step, e.step) << what;
      }
      double decade = 1;
      while (decade * 10 <= step) decade *= 10;
      EXPECT_TRUE(step == decade || step == 2 * decade || step == 5 * decade) << what << step;
      const double pad = e.title == "Location" ? 0.5 : step / 2;
      const double first = e.axis->min() + pad, last = e.axis->max() - pad;
      EXPECT_LE(first, e.low) << what;
      EXPECT_GE(last, e.high) << what;
      if (e.title != "Location") {
        EXPECT_EQ(std::fmod(first, step), 0) << what << ": the outer tick " << first;
        EXPECT_EQ(std::fmod(last, step), 0) << what << ": the outer tick " << last;
        EXPECT_LE((last - first) / step, 8) << what;
        EXPECT_LT(first - step, e.low) << what << ": no empty step below";
        EXPECT_GT(last + step, e.high) << what << ": no empty step above";
      } else {
        EXPECT_EQ(first, e.low) << what;
        EXPECT_EQ(last, e.high) << what;
      }
    }
  };
  check("before a read", {{view.valueAxis, "Value (code)", 0, 255},
                          {view.differenceAxis, "codes", -1, 1, 1},
                          {view.locationAxis, "Location", 1, 132, 20}});
  view.cmdReadBoth->click();  // SMEM equals FMEM after power-on
  check("no difference", {{view.differenceAxis, "codes", -1, 1, 1}});
  Chip().SetSmem(10, static_cast<std::uint8_t>(std::min(255, *view.Fmem()[10] + 57)));
  Chip().SetSmem(20, static_cast<std::uint8_t>(std::max(0, *view.Fmem()[20] - 66)));
  view.cmdReadSmem->click();
  const int up = *view.Smem()[10] - *view.Fmem()[10], down = *view.Smem()[20] - *view.Fmem()[20];
  check("some difference",
        {{view.differenceAxis, "codes", double(std::min(down, 0)), double(std::max(up, 0))}});
  EXPECT_EQ(view.differenceSeries->count(), 132);
}

TEST_F(PlotAxes, WhereSmemEqualsFmemTheSmemCurveIsDrawnOnTop) {
  Open(Board::Simulated, test::QuickSession());
  window->mnuCalibrationMemory->trigger();
  auto& view = *window->calibrationMemoryWindow;
  view.fromBox->setValue(1);
  view.toBox->setValue(12);
  view.cmdReadBoth->click();
  view.valuesView->resize(600, 400);
  QApplication::processEvents();
  const QImage image = view.valuesView->grab().toImage();
  const QColor smem = view.smemSeries->pen().color(), fmem = view.fmemSeries->pen().color();
  ASSERT_NE(smem, fmem);
  EXPECT_LT(view.smemSeries->pen().widthF(), view.fmemSeries->pen().widthF())
      << "SMEM thinner, inside FMEM";
  // Halfway between two locations both curves pass the same point: SMEM's colour shows there.
  int smem_seen = 0;
  for (int loc = 1; loc < 12; ++loc) {
    const QPointF a =
        view.valuesView->chart()->mapToPosition(view.smemSeries->at(loc - 1), view.smemSeries);
    const QPointF b =
        view.valuesView->chart()->mapToPosition(view.smemSeries->at(loc), view.smemSeries);
    const QPoint mid = ((a + b) / 2).toPoint() * image.devicePixelRatio();
    // The thin line is within a pixel of the exact midpoint.
    bool seen = false;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const QColor c = image.pixelColor(mid + QPoint(dx, dy));
        seen = seen || std::abs(c.red() - smem.red()) + std::abs(c.green() - smem.green()) +
                               std::abs(c.blue() - smem.blue()) <
                           60;
      }
    }
    if (seen) ++smem_seen;
  }
  EXPECT_EQ(smem_seen, 11) << "of 11 segments";
}

}  // namespace
}  // namespace qv
