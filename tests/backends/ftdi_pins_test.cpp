// The --ftdi-pins text: each signal on a pin of its own, each named once.

#include <gtest/gtest.h>

#include "backends/ftdi_backend.h"

namespace qv {
namespace {

TEST(FtdiPins, ATextGivesEachSignalOnePinOrIsRefusedWithTheReason) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;  // part of the refusal
  };
  const Case cases[] = {
      {"sclk=4,mosi=5,miso=6,cs=7", true, ""},
      {"cs=7", true, ""},
      {"cs=3,cs=4", false, "cs is given twice"},
      {"sclk=5,mosi=1,sclk=5", false, "sclk is given twice"},
      {"sclk=0,mosi=0", false, "a pin of its own"},
      {"clk=0", false, "the signals are"},
      {"sclk=9", false, "0..7"},
  };
  for (const auto& c : cases) {
    FtdiPins pins;
    std::string error;
    EXPECT_EQ(FtdiPins::Parse(c.text, pins, error), c.ok) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
  FtdiPins moved;
  std::string error;
  ASSERT_TRUE(FtdiPins::Parse("cs=7", moved, error));
  EXPECT_EQ(moved.cs, 7);
  EXPECT_EQ(moved.sclk, 0) << "the others keep their pins";
}

}  // namespace
}  // namespace qv
