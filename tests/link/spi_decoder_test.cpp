/*
 * Checks that recorded port operations are turned back into SPI transactions and hardware resets.
 * Some streams come from SPIWrite, SPIRead and HWResetPulse; others are hand-built control values,
 * where 10 and 11 clock a 0 and 8 and 9 clock a 1.
 */
#include "link/spi_decoder.h"

#include <gtest/gtest.h>

#include "link/hw_reset.h"
#include "link/spi.h"
#include "support/transactions.h"

namespace qv {
namespace {

using SpiDecoderTest = test::RecordingTest;

TEST_F(SpiDecoderTest, DecodesWritesReadsAndResetsInOrder) {
  SPIWriteBuffer out{0xA5, 0, 0, 0};
  SPIWrite(888, 1, 0x1F, out, 0);
  port.QueueByte(0x3C);
  SPIReadBuffer in{};
  SPIRead(888, 1, 0x0E, in, 0);
  HWResetPulse(888);
  EXPECT_EQ(Sent(),
            (std::vector<test::Txn>{test::W(0x1F, 0xA5), test::R(0x0E, 0x3C), test::HWReset()}));
  EXPECT_EQ(DecodeTransactions(port.Ops())[0].base, 888);
}

TEST_F(SpiDecoderTest, ATransactionCutShortIsMarkedIncomplete) {
  std::vector<PortOp> ops;
  // Two clock pulses and then 3, the rest value: far short of eight instruction bits, yet the
  // transaction is still reported.
  for (int v : {11, 10, 11, 10, 11, 3}) ops.push_back({PortOp::Kind::Out, 0x37A, v});
  const auto decoded = DecodeTransactions(ops);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_FALSE(decoded[0].complete);
}

TEST(SpiDecoderEdges, AClockEdgeInTheSelectingWriteCounts) {
  // From rest (3) straight to 10: select and the first rising edge together,
  // as the simulated chip also takes it.
  std::vector<PortOp> ops;
  auto out = [&](std::initializer_list<int> values) {
    for (int v : values) ops.push_back({PortOp::Kind::Out, 0x37A, v});
  };
  // This pair already carries the first instruction bit, so the loop below sends only seven more.
  out({10, 11});
  for (int bit = 1; bit < 8; ++bit) out({10, 11});  // instruction 00000000: write 0x00
  out({9});
  for (int bit = 0; bit < 8; ++bit) out({8, 9});  // data 11111111
  out({11, 3});
  EXPECT_EQ(test::Transactions(ops), (std::vector<test::Txn>{test::W(0x00, 0xFF)}));
}

}  // namespace
}  // namespace qv
