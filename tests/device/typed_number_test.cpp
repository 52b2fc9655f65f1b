/*
 * Feeds tables of typed text to the decimal and the hexadecimal 16-bit parser and checks
 * acceptance, value and message. The value is compared only for accepted text, so the 0 in a
 * rejected case is just a filler.
 */
#include "device/typed_number.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Case {
  const char* text;
  bool ok;
  std::int16_t value;
};

TEST(ParseDecimal16, AcceptsSignedDecimalsInRangeOnly) {
  // The pairs 32767 and 32768, -32768 and -32769 sit on either side of the limits. A leading zero
  // does not mean octal, and blanks may surround a number but not split it.
  for (const auto& c : {Case{"0", true, 0}, Case{" 17 ", true, 17}, Case{"-4", true, -4},
                        Case{"+5", true, 5}, Case{"32767", true, 32767},
                        Case{"-32768", true, -32768}, Case{"007", true, 7}, Case{"", false, 0},
                        Case{"   ", false, 0}, Case{"32768", false, 0}, Case{"-32769", false, 0},
                        Case{"99999999999", false, 0}, Case{"1.5", false, 0}, Case{"12a", false, 0},
                        Case{"-", false, 0}, Case{"1 2", false, 0}, Case{"0x10", false, 0}}) {
    const auto n = ParseDecimal16(c.text);
    EXPECT_EQ(n.ok, c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(n.value, c.value) << c.text;
    } else {
      EXPECT_FALSE(n.message.empty()) << c.text;
    }
  }
}

TEST(ParseHex16, AcceptsBareHexUpTo7FFF) {
  // 8000 would fit 16 bits but not the positive range of the signed result, so it is refused
  // rather than turned negative. Signs and a 0x prefix are refused too.
  for (const auto& c :
       {Case{"1f", true, 0x1F}, Case{"1F", true, 0x1F}, Case{"001F", true, 0x1F},
        Case{"7FFF", true, 0x7FFF}, Case{"a5", true, 0xA5}, Case{"10", true, 16},
        Case{"8000", false, 0}, Case{"FFFFF", false, 0}, Case{"", false, 0}, Case{"0x1f", false, 0},
        Case{"-1", false, 0}, Case{"+1", false, 0}, Case{"g", false, 0}, Case{"1 f", false, 0}}) {
    const auto n = ParseHex16(c.text);
    EXPECT_EQ(n.ok, c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(n.value, c.value) << c.text;
    }
  }
  EXPECT_NE(ParseHex16("8000").message.find("7FFF"), std::string::npos);
}

}  // namespace
}  // namespace qv
