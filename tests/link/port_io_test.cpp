/*
 * Checks how port calls find their backend: a PortBinding directs the reads and writes of its own
 * thread to one backend until it goes out of scope, and then the one bound before takes over
 * again. Counting stands in for hardware by keeping the written values and answering reads with a
 * fixed number.
 */
#include "link/port_io.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

struct Counting final : PortBackend {
  std::vector<std::uint16_t> written;
  std::uint16_t answer = 0;
  void Write(std::uint16_t, std::uint16_t value) override { written.push_back(value); }
  std::uint16_t Read(std::uint16_t) override { return answer; }
};

// One status read, as the link makes it: asked for, then collected.
std::int16_t ReadNow(std::int16_t port) {
  Inp32Later(port);
  return CollectInputs().at(0);
}

TEST(PortBinding, BindsForOneScopeAndRestoresWhatWasBound) {
  Counting outer, inner;
  outer.answer = 1;
  inner.answer = 2;
  EXPECT_EQ(ReadNow(0x379), 0xFF) << "disconnected by default";
  {
    PortBinding a(outer);
    Out32(0x37A, 11);
    {
      // The inner binding hides the outer one, so 3 must land in inner alone until this block
      // ends.
      PortBinding b(inner);
      Out32(0x37A, 3);
      EXPECT_EQ(ReadNow(0x379), 2);
    }
    EXPECT_EQ(ReadNow(0x379), 1);
  }
  EXPECT_EQ(ReadNow(0x379), 0xFF);
  EXPECT_EQ(outer.written, std::vector<std::uint16_t>{11});
  EXPECT_EQ(inner.written, std::vector<std::uint16_t>{3});
}

TEST(PortBinding, EachThreadReachesOnlyItsOwnBackend) {
  Counting first, second;
  auto drive = [](Counting& backend, std::uint16_t value) {
    PortBinding bound(backend);
    for (int i = 0; i < 1000; ++i) Out32(0x37A, static_cast<std::int16_t>(value));
  };
  std::thread a(drive, std::ref(first), 9), b(drive, std::ref(second), 10);
  a.join();
  b.join();
  EXPECT_EQ(first.written, std::vector<std::uint16_t>(1000, 9));
  EXPECT_EQ(second.written, std::vector<std::uint16_t>(1000, 10));
}

}  // namespace
}  // namespace qv
