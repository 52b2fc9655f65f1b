// The error table: each number's standard text and event bit, and what a
// number without a row of its own falls back to.

#include "scpi/scpi_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qv::scpi {
namespace {

TEST(ScpiError, EachNumberHasItsStandardTextAndItsClassBit) {
  struct Case {
    int code;
    std::string text;
    int bit;
  };
  const Case cases[] = {
      {0, "No error", -1},
      {-102, "Syntax error", 5},
      {-113, "Undefined header", 5},
      {-105, "Command error", 5},  // no row of its own: its class's
      {-203, "Command protected", 4},
      {-222, "Data out of range", 4},
      {-250, "Execution error", 4},
      {-350, "Queue overflow", 3},
      {-399, "Device-specific error", 3},
      {-420, "Query UNTERMINATED", 2},
      {-499, "Query error", 2},
      {-500, "Error", -1},  // beyond every class
      {-99, "Error", -1},
      {7, "Error", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(EventBitFor(c.code), c.bit) << c.code;
  }
  EXPECT_EQ(FormatError({kDataOutOfRange, "LOC \"300\""}),
            "-222,\"Data out of range; LOC \"\"300\"\"\"");
}

TEST(ScpiError, TheTableHoldsEachNumberOnceDescendingWithItsClassesBit) {
  std::set<int> seen;
  int previous = 1;
  for (const ErrorRow& row : ErrorRows()) {
    EXPECT_TRUE(seen.insert(row.code).second) << row.code;
    EXPECT_LT(row.code, previous) << row.code;
    previous = row.code;
    EXPECT_EQ(ErrorText(row.code), std::string(row.text));
    // A number's bit is its class's.
    if (row.code != 0) {
      EXPECT_EQ(row.event_bit, EventBitFor(row.code / 100 * 100)) << row.code;
    }
  }
  for (const int class_code : {-100, -200, -300, -400}) EXPECT_TRUE(seen.count(class_code));
}

}  // namespace
}  // namespace qv::scpi
