// The port operations kept for clients: each client's share is capped, and
// so is what all clients of the board hold together, however many ask; a
// client that takes (or drops) what it holds makes room for the others.

#include "server/operation_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qv {
namespace {

using server::CapturedOperations;
using server::OperationCapture;

TEST(OperationCapture, EachClientAndAllClientsTogetherHaveACap) {
  // Each line is "# action: x" and its newline, 12 bytes: a client may hold
  // three of them, all clients together five.
  OperationCapture capture(36, 60);
  auto a = std::make_unique<CapturedOperations>();
  CapturedOperations b, c;
  auto lines = [&](CapturedOperations& into, int n) {
    capture.Into(&into);
    for (int i = 0; i < n; ++i) capture.BeginAction("x");
    capture.Into(nullptr);
  };
  lines(*a, 4);
  EXPECT_EQ(a->text.size(), 36u) << "the fourth line is beyond a client's share";
  EXPECT_TRUE(a->overflow);
  lines(b, 1);
  lines(c, 3);
  EXPECT_EQ(b.text.size(), 12u);
  EXPECT_FALSE(b.overflow);
  EXPECT_EQ(c.text.size(), 12u) << "the board's five lines are held";
  EXPECT_TRUE(c.overflow);
  // A client taking its operations makes room; one that goes frees its share.
  b.Clear();
  lines(c, 1);
  EXPECT_EQ(c.text.size(), 24u);
  a.reset();
  c.Clear();
  lines(c, 3);
  EXPECT_EQ(c.text.size(), 36u);
  EXPECT_FALSE(c.overflow);
}

}  // namespace
}  // namespace qv
