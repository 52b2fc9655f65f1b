/*
 * Runs the chip memory accesses against a recording port and compares the whole list of register
 * writes and reads, so the order counts as much as the values. A read takes its byte from the
 * port's queue, which must be filled before the call.
 */
#include "device/memory_access.h"

#include <gtest/gtest.h>

#include "device/register_map.h"
#include "link/delay.h"
#include "support/transactions.h"

namespace qv {
namespace {

using test::R;
using test::W;
using MemoryAccessTest = test::RecordingTest;

TEST_F(MemoryAccessTest, MemWriteSendsDataThenCommandThenLocation) {
  MemWrite(888, 7, 0x5A, SPIDelay);
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegMemData, 0x5A), W(reg::RegMemCtrl, 8),
                                            W(reg::RegMemAddr, 7), W(reg::RegMemCtrl, 0)}));
}

TEST_F(MemoryAccessTest, ReadsSendLocationThenCommandThenReadThenNoCommand) {
  port.QueueByte(0xC3);
  EXPECT_EQ(SMEMRead(888, 9, SPIDelay), 0xC3);
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegMemAddr, 9), W(reg::RegMemCtrl, 4),
                                            R(reg::RegMemData, 0xC3), W(reg::RegMemCtrl, 0)}));
  port.Clear();
  port.QueueByte(0xFF);
  // Location 300 is too large for the one-byte address register and goes out as 255, not wrapped
  // to 44.
  EXPECT_EQ(FMEMRead(888, 300, 0), 255);
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegMemAddr, 255), W(reg::RegMemCtrl, 2),
                                            R(reg::RegMemData, 0xFF), W(reg::RegMemCtrl, 0)}));
}

TEST_F(MemoryAccessTest, LocationsAndValuesSaturate) {
  // Both ends saturate: location -5 goes out as 0 and value 300 as 255.
  MemWrite(888, -5, 300, 0);
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegMemData, 255), W(reg::RegMemCtrl, 8),
                                            W(reg::RegMemAddr, 0), W(reg::RegMemCtrl, 0)}));
}

}  // namespace
}  // namespace qv
