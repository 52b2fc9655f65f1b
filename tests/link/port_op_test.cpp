/*
 * Checks the one-line text form of a port operation in both directions: formatting, parsing back,
 * and refusing malformed lines.
 */
#include "link/port_op.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv {
namespace {

TEST(PortOpText, FormatsTheTraceLinesExactly) {
  EXPECT_EQ(FormatPortOp({PortOp::Kind::Out, 0x37A, 11}), "out 0x37a 11");
  EXPECT_EQ(FormatPortOp({PortOp::Kind::In, 0x379, 127}), "in 0x379 127");
  EXPECT_EQ(FormatPortOp({PortOp::Kind::Delay, 0, 32767}), "delay 32767");
}

TEST(PortOpText, ParsesWhatItFormatsAndSkipsComments) {
  for (const PortOp op : {PortOp{PortOp::Kind::Out, 0x27A, 0}, PortOp{PortOp::Kind::In, 0x379, 255},
                          PortOp{PortOp::Kind::Delay, 0, 0}}) {
    EXPECT_EQ(ParsePortOp(FormatPortOp(op)), op);
  }
  // A comment or a blank line gives nullopt, not the exception that malformed text causes.
  EXPECT_EQ(ParsePortOp("# action: SW Reset"), std::nullopt);
  EXPECT_EQ(ParsePortOp("   "), std::nullopt);
  // A trailing carriage return is tolerated, so lines from a CRLF file parse the same.
  EXPECT_EQ(ParsePortOp("out 0x37a 11\r"), (PortOp{PortOp::Kind::Out, 0x37A, 11}));
}

TEST(PortOpText, RefusesMalformedLinesWithTheLine) {
  for (const char* line : {"out 37a 11", "out 0x37a", "in 0xzz 1", "delay", "poke 0x1 1",
                           "out 0x37a 11 extra", "delay 1x"}) {
    try {
      ParsePortOp(line);
      // Reached only when the parser did not throw.
      ADD_FAILURE() << "accepted " << line;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(line), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qv
