/*
 * Clicks the calibration panel's buttons and compares the bytes that cross the port, the
 * indicators and the text box with what each click should give. Apart from the last test, which
 * opens a simulated board, replies are queued on the port by hand. A reply must be queued before
 * the click that reads it, and the port is cleared between steps so that Sent() holds just the
 * latest click's traffic.
 */
#include "device/register_map.h"
#include "panel/shape_indicator.h"
#include "panel_fixture.h"

namespace qv {
namespace {

using panel::ShapeIndicator;
using test::PanelTest;
using test::R;
using test::W;

// One byte read from RegCal, with the one CALSTAT indicator it marks and whether the validity flag
// is marked as well.
struct CalStatCase {
  std::uint8_t read;
  const char* lit;  // the CALSTAT indicator expected gray
  bool valid;
};

TEST_F(PanelTest, GetCalStatusWhitensAllThenMarksTheMatchAndTheValidFlag) {
  auto& p = *window->calibration;
  const std::map<std::string, panel::ShapeIndicator*> by_name = {{"Un-CAL", p.shpUnCal},
                                                                 {"Self-CAL", p.shpSelfCal},
                                                                 {"Factory-CAL", p.shpFactoryCal},
                                                                 {"User-CAL", p.shpUserCal}};
  // The flag is independent of a status being found: 0xA0 marks Factory-CAL yet leaves the flag
  // clear. The closing 0x00 repeats the first case after other marks were set, so a mark left over
  // from an earlier read would fail here.
  for (const auto& c :
       {CalStatCase{0x00, "Un-CAL", true}, CalStatCase{0xFF, "User-CAL", false},
        CalStatCase{0x50, "Self-CAL", true}, CalStatCase{0xA0, "Factory-CAL", false},
        CalStatCase{0x00, "Un-CAL", true}}) {
    port.Clear();
    port.QueueByte(c.read);
    p.cmdReadCalMem->click();
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{R(reg::RegCal, c.read)}));
    for (const auto& [name, shape] : by_name) {
      EXPECT_EQ(shape->Fill(), name == c.lit ? ShapeIndicator::kMarked : ShapeIndicator::kClear)
          << name << " after reading " << int(c.read);
    }
    EXPECT_EQ(p.shpCalFlag->Fill(), c.valid ? ShapeIndicator::kMarked : ShapeIndicator::kClear);
  }
}

TEST_F(PanelTest, CalClkGetShowsBitsTwoToZero) {
  auto& p = *window->calibration;
  // 0xB5 is 1011 0101 in binary; its low three bits, 101, are shown as 5.
  for (const auto& [read, shown] :
       std::vector<std::pair<std::uint8_t, const char*>>{{0xB5, "5"}, {0xFF, "7"}, {0x00, "0"}}) {
    port.Clear();
    port.QueueByte(read);
    p.cmdGetCalClk->click();
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{R(reg::RegCal, read)}));
    EXPECT_EQ(p.txtCalClk->text(), shown);
  }
}

TEST_F(PanelTest, CalClkSetWritesTheWholeRegisterOrRefusesTheText) {
  auto& p = *window->calibration;
  // Set sends the number as it stands: 9 goes out as 9, though Get would show its low three bits
  // as 1.
  for (const auto& [text, byte] :
       std::vector<std::pair<const char*, int>>{{"5", 5}, {"9", 9}, {"0", 0}}) {
    port.Clear();
    p.txtCalClk->setText(text);
    p.cmdSetCalClk->click();
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegCal, byte)})) << text;
  }
  port.Clear();
  // The port is cleared once, before the loop, so the check after it covers all four refused
  // texts: one message each, no traffic.
  for (const char* bad : {"", "x", "-", " "}) {
    messages.clear();
    p.txtCalClk->setText(bad);
    p.cmdSetCalClk->click();
    ASSERT_EQ(messages.size(), 1) << '"' << bad << '"';
    EXPECT_TRUE(messages[0].contains("CALCLK Value"));
  }
  EXPECT_TRUE(port.Ops().empty());
}

TEST_F(PanelTest, CalibrationCommandsWriteNoCommandFirst) {
  auto& p = *window->calibration;
  p.cmdSelfCal->click();
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegMemCtrl, 0x00), W(reg::RegMemCtrl, 0x40)}));
  port.Clear();
  p.cmdFuseXfer->click();
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegMemCtrl, 0x00), W(reg::RegMemCtrl, 0x10)}));
  // The command clicks alone mark nothing, and the window is fresh, so all five are still clear.
  for (auto* shape : {p.shpCalFlag, p.shpUnCal, p.shpSelfCal, p.shpFactoryCal, p.shpUserCal}) {
    EXPECT_EQ(shape->Fill(), ShapeIndicator::kClear) << "indicators change only on Get CALSTAT";
  }
}

TEST_F(PanelTest, SelfCalibrateThenGetCalstatOnTheSimulatedChip) {
  Open(Board::Simulated);
  auto& p = *window->calibration;
  p.cmdSelfCal->click();
  p.cmdReadCalMem->click();
  EXPECT_EQ(p.shpSelfCal->Fill(), ShapeIndicator::kMarked);
  EXPECT_EQ(p.shpCalFlag->Fill(), ShapeIndicator::kMarked);
  EXPECT_EQ(p.shpFactoryCal->Fill(), ShapeIndicator::kClear);
}

}  // namespace
}  // namespace qv
