/*
 * Checks the pass count of the busy-wait loop and the exact delay operations that reach the
 * recording port backend, for single delays and for the hardware reset pulse.
 */
#include "link/delay.h"

#include <gtest/gtest.h>

#include "link/hw_reset.h"
#include "support/transactions.h"

namespace qv {
namespace {

TEST(BusyWait, CountsEveryPassAndStopsAtTheLargestCount) {
  EXPECT_EQ(BusyWait(0), 0);
  EXPECT_EQ(BusyWait(-5), 0);
  EXPECT_EQ(BusyWait(-32768), 0);
  EXPECT_EQ(BusyWait(1), 1);
  // 32767 is the largest value a signed 16-bit counter can hold; one step further would overflow
  // it.
  EXPECT_EQ(BusyWait(32767), 32767);
}

using DelayTest = test::RecordingTest;

TEST_F(DelayTest, EveryDelayIsToldToTheBackendWithItsCount) {
  Delay(0);
  Delay(-3);
  Delay(SPIDelay);
  const std::vector<PortOp> expected = {
      {PortOp::Kind::Delay, 0, 0}, {PortOp::Kind::Delay, 0, -3}, {PortOp::Kind::Delay, 0, 32767}};
  EXPECT_EQ(port.Ops(), expected);
}

TEST_F(DelayTest, DelayTimesUsesTheFixedUnit) {
  DelayTimes(3);
  DelayTimes(0);
  DelayTimes(-1);
  ASSERT_EQ(port.Ops().size(), 3u);
  for (const auto& op : port.Ops()) EXPECT_EQ(op, (PortOp{PortOp::Kind::Delay, 0, 32767}));
}

TEST_F(DelayTest, HardwareResetPulsesTheControlRegisterOnly) {
  // Base 632 is 0x278, so the control register at base + 2 is 0x27A: 0, ten delays, back to 3, ten
  // more.
  HWResetPulse(632);
  std::vector<PortOp> expected;
  expected.push_back({PortOp::Kind::Out, 0x27A, 0});
  for (int i = 0; i < 10; ++i) expected.push_back({PortOp::Kind::Delay, 0, 32767});
  expected.push_back({PortOp::Kind::Out, 0x27A, 3});
  for (int i = 0; i < 10; ++i) expected.push_back({PortOp::Kind::Delay, 0, 32767});
  EXPECT_EQ(port.Ops(), expected);
}

}  // namespace
}  // namespace qv
