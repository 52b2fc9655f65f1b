/*
 * Pins the sequence of control writes, status reads and delays that the SPI functions produce, by
 * running them against a recording backend. The line-by-line tests compare whole operation lists
 * built with Expected; others reduce the record to control values or decoded transactions. In the
 * control values, 10 then 11 is a clock pulse with the data line at 0, 8 then 9 is one with it at
 * 1, and 3 ends the transaction.
 */
#include "link/spi.h"

#include <gtest/gtest.h>

#include "link/delay.h"
#include "link/lpt_lines.h"
#include "support/transactions.h"

namespace qv {
namespace {

// The port operations a test expects, written the way the line tables read.
class Expected {
 public:
  explicit Expected(std::uint16_t base) : base_(base) {}
  Expected& Out(std::initializer_list<int> values) {
    for (int v : values) {
      // The control port is base + 2, and one delay follows each write, so n values add 2n
      // operations.
      ops_.push_back({PortOp::Kind::Out, static_cast<std::uint16_t>(base_ + 2), v});
      ops_.push_back({PortOp::Kind::Delay, 0, SPIDelay});
    }
    return *this;
  }
  Expected& Sample(int status) {
    // The status port is base + 1. A sample adds no delay, so one that follows it has to be added
    // with Wait.
    ops_.push_back({PortOp::Kind::In, static_cast<std::uint16_t>(base_ + 1), status});
    return *this;
  }
  Expected& Wait() {
    ops_.push_back({PortOp::Kind::Delay, 0, SPIDelay});
    return *this;
  }
  const std::vector<PortOp>& Ops() const { return ops_; }

 private:
  std::uint16_t base_;
  std::vector<PortOp> ops_;
};

using SpiTest = test::RecordingTest;

TEST_F(SpiTest, WriteOf32ToRegSetupLineByLine) {
  SPIWriteBuffer buffer{32, 0, 0, 0};
  SPIWrite(888, 1, 0x00, buffer, SPIDelay);

  Expected e(888);
  e.Out({11});
  for (int bit = 0; bit < 8; ++bit) e.Out({10, 11});
  e.Out({11});
  // Data 32 is 00100000: two 0 pulses, then 9 switches the data line to 1 before that bit is
  // clocked, 11 switches it back for the next 0, and four more 0 pulses finish the byte.
  e.Out({10, 11, 10, 11});
  e.Out({9, 8, 9});
  e.Out({11, 10, 11});
  for (int bit = 0; bit < 4; ++bit) e.Out({10, 11});
  e.Out({11});
  e.Out({3});
  EXPECT_EQ(port.Ops().size(), 76u);  // 38 writes, 38 delays
  EXPECT_EQ(port.Ops(), e.Ops());
}

TEST_F(SpiTest, ReadOfRegCalLineByLine) {
  port.QueueByte(0xA5);
  SPIReadBuffer buffer{};
  SPIRead(888, 1, 0x0E, buffer, SPIDelay);
  EXPECT_EQ(buffer[0], "10100101");

  Expected e(888);
  e.Out({11});
  // The instruction is 10001110: 1 for a read, 00 for one byte, then register 01110.
  e.Out({9, 8, 9});
  e.Out({11, 10, 11});
  e.Out({10, 11, 10, 11});
  e.Out({9, 8, 9});
  e.Out({8, 9, 8, 9});
  e.Out({11, 10, 11});
  e.Out({11});
  // 0xA5 is 10100101 and status bit 7 is inverted, so a 1 is sampled as 0x7F and a 0 as 0xFF.
  const int samples[8] = {0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F};
  e.Sample(samples[0]);
  // The first bit is sampled before any pulse, so eight samples need only seven pulses.
  for (int k = 1; k < 8; ++k) e.Out({10, 11}).Sample(samples[k]);
  e.Wait();
  e.Out({3});
  EXPECT_EQ(port.Ops(), e.Ops());
  EXPECT_EQ(test::ControlWrites(port.Ops()).size(), 37u);
}

TEST_F(SpiTest, AllZeroWriteMakesNoDataLineWrite) {
  SPIWriteBuffer buffer{0, 0, 0, 0};
  SPIWrite(888, 1, 0x00, buffer, SPIDelay);
  const auto writes = test::ControlWrites(port.Ops());
  // The write of 32 takes 38 writes; the two that switch the data line to 1 and back are not
  // needed here.
  EXPECT_EQ(writes.size(), 36u);
  for (int v : writes) EXPECT_TRUE(v == 10 || v == 11 || v == 3) << v;
}

struct SaturationCase {
  const char* what;
  std::int16_t count, reg, data;
  test::Txn expected;
  int expected_count;
};

void PrintTo(const SaturationCase& c, std::ostream* os) {
  *os << c.what;
}

class SpiSaturation : public test::RecordingTest,
                      public ::testing::WithParamInterface<SaturationCase> {};

TEST_P(SpiSaturation, FieldsSaturateInsteadOfWrapping) {
  const auto& c = GetParam();
  SPIWriteBuffer buffer{c.data, c.data, c.data, c.data};
  SPIWrite(888, c.count, c.reg, buffer, 0);
  const auto decoded = DecodeTransactions(port.Ops());
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].address, c.expected.reg);
  EXPECT_EQ(decoded[0].count, c.expected_count);
  // The count 0 case expects byte -1, meaning there is no data byte to compare.
  if (c.expected.byte >= 0) {
    ASSERT_FALSE(decoded[0].bytes.empty());
    EXPECT_EQ(decoded[0].bytes[0], c.expected.byte);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpiSaturation,
    ::testing::Values(SaturationCase{"register 32", 1, 32, 7, test::W(0x1F, 7), 1},
                      SaturationCase{"register -1", 1, -1, 7, test::W(0x00, 7), 1},
                      SaturationCase{"data 256", 1, 3, 256, test::W(3, 0xFF), 1},
                      SaturationCase{"data -5", 1, 3, -5, test::W(3, 0x00), 1},
                      SaturationCase{"count 5", 5, 3, 1, test::W(3, 1), 4},
                      SaturationCase{"count 0", 0, 3, 1, test::W(3, -1), 1}),
    [](const auto& info) {
      std::string name = info.param.what;
      // Test names may hold only letters, digits and underscores, so "register -1" becomes
      // register__1. The cast matters because std::isalnum is undefined for negative values.
      for (auto& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST_F(SpiTest, CountFiveSendsFourBytesAndCountZeroOnlyTheInstruction) {
  SPIWriteBuffer buffer{1, 2, 3, 4};
  SPIWrite(888, 5, 3, buffer, 0);
  auto decoded = DecodeTransactions(port.Ops());
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  port.Clear();
  SPIWrite(888, 0, 3, buffer, 0);
  decoded = DecodeTransactions(port.Ops());
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_TRUE(decoded[0].bytes.empty());
}

TEST_F(SpiTest, ShiftOutAlwaysClocksEightStepsAndKeepsTheLevelPastTheText) {
  SPIShiftOut(888, "1", 0);  // '1' then seven steps with no character
  std::vector<int> expected = {9, 8, 9};
  for (int k = 0; k < 7; ++k) expected.insert(expected.end(), {8, 9});
  // A closing 11 follows the eight steps whatever the last level was, leaving the data line at 0.
  expected.push_back(11);
  EXPECT_EQ(test::ControlWrites(port.Ops()), expected);

  port.Clear();
  SPIShiftOut(888, "0000000011111111", 0);  // only the first eight count
  expected.clear();
  for (int k = 0; k < 8; ++k) expected.insert(expected.end(), {10, 11});
  expected.push_back(11);
  EXPECT_EQ(test::ControlWrites(port.Ops()), expected);

  port.Clear();
  SPIShiftOut(888, "1x0", 0);  // 'x' keeps the '1' level
  expected = {9, 8, 9, 8, 9, 11, 10, 11};
  for (int k = 0; k < 5; ++k) expected.insert(expected.end(), {10, 11});
  expected.push_back(11);
  EXPECT_EQ(test::ControlWrites(port.Ops()), expected);
}

TEST_F(SpiTest, ShiftInReadsStatusBitSevenInverted) {
  // Only bit 7 counts: 127, 0 and 64 have it clear and read as '1', while 128, 200 and 255 have it
  // set and read as '0'.
  for (int status : {127, 0, 128, 255, 200, 64, 127, 128})
    port.QueueStatus(static_cast<std::uint16_t>(status));
  EXPECT_EQ(SPIShiftIn(888, 0), "11000110");
}

TEST_F(SpiTest, PortAddressesFollowTheBase) {
  SPIReadBuffer buffer{};
  SPIRead(632, 1, 0, buffer, 0);
  for (const auto& op : port.Ops()) {
    if (op.kind == PortOp::Kind::Out) {
      EXPECT_EQ(op.port, 0x27A);
    } else if (op.kind == PortOp::Kind::In) {
      EXPECT_EQ(op.port, 0x279);
    }
  }
  EXPECT_EQ(lpt::ControlPort(888), 890);
  EXPECT_EQ(lpt::StatusPort(888), 889);
}

TEST_F(SpiTest, MultiByteReadPulsesBetweenBytes) {
  port.QueueByte(0x81);
  port.QueueByte(0x7E);
  SPIReadBuffer buffer{};
  SPIRead(888, 2, 4, buffer, 0);
  EXPECT_EQ(buffer[0], "10000001");
  EXPECT_EQ(buffer[1], "01111110");
  // 8 instruction pulses + 7 + 1 between bytes + 7
  int pulses = 0;
  // Each pulse writes one 10 or one 8, depending on the data level, so counting these counts
  // pulses: 8 + 7 + 1 + 7 = 23.
  for (int v : test::ControlWrites(port.Ops())) pulses += v == 10 || v == 8;
  EXPECT_EQ(pulses, 23);
}

}  // namespace
}  // namespace qv
