/*
 * Pins one exact text per value: bytes and addresses with two upper-case hex digits, ports in
 * lower case, binary padded to eight digits.
 */
#include "link/hex_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HexText, BytesPortsAndAddressesEachHaveOneForm) {
  EXPECT_EQ(HexByte(0x0E), "0E");
  EXPECT_EQ(HexByte(0xAB), "AB");
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(ByteBinary(0x05), "00000101");
  EXPECT_EQ(ByteBinary(0xFF), "11111111");
  EXPECT_EQ(HexPort(0x378), "0x378");
  EXPECT_EQ(HexPort(0x27A), "0x27a");
  EXPECT_EQ(HexAddress(0x0E), "0x0E");
  EXPECT_EQ(HexAddress(0x1F), "0x1F");
}

}  // namespace
}  // namespace qv
