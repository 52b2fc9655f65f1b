/*
 * Checks the conversions between 16-bit numbers and binary text, with one parameter table for each
 * direction and two tests beyond the tables. Both directions saturate at their limits instead of
 * wrapping, and the tables concentrate on those edges.
 */
#include "link/bit_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Int2BinCase {
  std::int16_t value, width;
  const char* text;
};

// GoogleTest finds this by argument-dependent look-up, so it must stay in the same namespace as
// the struct.
void PrintTo(const Int2BinCase& c, std::ostream* os) {
  *os << c.value << " in " << c.width;
}

class Int2BinTable : public ::testing::TestWithParam<Int2BinCase> {};

TEST_P(Int2BinTable, GivesTheStatedText) {
  const auto& c = GetParam();
  EXPECT_EQ(Int2Bin(c.value, c.width), c.text) << c.value << " in " << c.width;
}

// The limit depends on the width: 32 in 5 digits becomes 31, or 11111, and negative numbers become
// all zeros. A width of zero or less gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    ConversionAndSaturation, Int2BinTable,
    ::testing::Values(Int2BinCase{5, 8, "00000101"}, Int2BinCase{255, 8, "11111111"},
                      Int2BinCase{256, 8, "11111111"}, Int2BinCase{300, 8, "11111111"},
                      Int2BinCase{1000, 8, "11111111"}, Int2BinCase{-1, 8, "00000000"},
                      Int2BinCase{-32768, 8, "00000000"}, Int2BinCase{32767, 8, "11111111"},
                      Int2BinCase{14, 5, "01110"}, Int2BinCase{31, 5, "11111"},
                      Int2BinCase{32, 5, "11111"}, Int2BinCase{-5, 5, "00000"},
                      Int2BinCase{0, 2, "00"}, Int2BinCase{-1, 2, "00"}, Int2BinCase{3, 2, "11"},
                      Int2BinCase{4, 2, "11"}, Int2BinCase{7, 0, ""}, Int2BinCase{7, -3, ""},
                      // no 16-bit value reaches 2^15, so wider texts lead with '0'
                      Int2BinCase{32767, 17, "00111111111111111"}));

struct Bin2IntCase {
  const char* text;
  std::int16_t value;
};

void PrintTo(const Bin2IntCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class Bin2IntTable : public ::testing::TestWithParam<Bin2IntCase> {};

TEST_P(Bin2IntTable, GivesTheStatedValue) {
  EXPECT_EQ(Bin2Int(GetParam().text), GetParam().value) << GetParam().text;
}

// A character that is neither digit holds its place as a 0, so 1x1 is 4 + 0 + 1 = 5. Sixteen
// digits starting with 1 mean at least 32768 and stop at 32767.
INSTANTIATE_TEST_SUITE_P(
    AnyLength, Bin2IntTable,
    ::testing::Values(Bin2IntCase{"101", 5}, Bin2IntCase{"11111111", 255},
                      Bin2IntCase{"00001110", 14}, Bin2IntCase{"1x1", 5}, Bin2IntCase{"", 0},
                      Bin2IntCase{"1 1", 5}, Bin2IntCase{"111111111111111", 32767},
                      Bin2IntCase{"0000000000000000000011", 3},
                      // beyond 16-bit range the result saturates instead of wrapping
                      Bin2IntCase{"1000000000000000", 32767},
                      Bin2IntCase{"1111111111111111111111111111111111111111", 32767}));

TEST(BitText, RoundTripSaturatesOutsideOneByte) {
  // The range passes both limits, so -300 must come back as 0 and 600 as 255.
  for (int v = -300; v <= 600; ++v) {
    const auto value = static_cast<std::int16_t>(v);
    EXPECT_EQ(Bin2Int(Int2Bin(value, 8)), v < 0 ? 0 : v > 255 ? 255 : v) << v;
  }
}

TEST(BitText, ARunOfCharactersConvertsUnshifted) {
  const std::string byte = "10110101";
  // The three characters from index 5 are 101, and they count as 5 whatever their place in the
  // byte was.
  EXPECT_EQ(Bin2Int(byte.substr(5, 3)), 5);
}

}  // namespace
}  // namespace qv
