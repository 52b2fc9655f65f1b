// Taps in front of a port that answers its reads only when they are
// collected, as an adapter that returns a byte's samples in one exchange:
// every record comes out as in front of a port that answers at once.

#include "taps/tap.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backends/simulated_ports.h"
#include "device/register_io.h"
#include "link/hw_reset.h"
#include "support/temp_files.h"
#include "taps/read_watch.h"
#include "taps/trace_backend.h"
#include "taps/vcd_backend.h"

namespace qv {
namespace {

// The simulated board, keeping every operation in the order it came. A late
// one answers each ReadLater only at the next Collect, with what its status
// register showed when the read was asked for; the other reads at once.
class Board : public PortBackend {
 public:
  explicit Board(bool late) : late_(late) {}
  void Write(std::uint16_t port, std::uint16_t value) override {
    board_.Write(port, value);
    ops.push_back({PortOp::Kind::Out, port, value});
  }
  std::uint16_t Read(std::uint16_t port) override {
    const std::uint16_t value = board_.Read(port);
    ops.push_back({PortOp::Kind::In, port, value});
    return value;
  }
  void DelayNotice(std::int16_t count) override { ops.push_back({PortOp::Kind::Delay, 0, count}); }
  void ReadLater(std::uint16_t port) override {
    if (!late_) return PortBackend::ReadLater(port);
    asked_.push_back(board_.Read(port));
    ops.push_back({PortOp::Kind::In, port, asked_.back()});
  }
  std::vector<std::uint16_t> Collect() override {
    ++collects;
    if (!late_) return PortBackend::Collect();
    std::vector<std::uint16_t> values;
    values.swap(asked_);
    return values;
  }
  bool HoldsDelays() const override { return late_; }
  std::vector<PortOp> ops;
  int collects = 0;

 private:
  bool late_;
  sim::SimulatedPorts board_;
  std::vector<std::uint16_t> asked_;
};

struct Records {
  std::string trace, vcd;
  std::vector<std::string> reads;  // what the link got
  bool all_ones;
};

Records RecordActions(const std::filesystem::path& dir, bool late) {
  Board port(late);
  const std::string name = late ? "late" : "at-once";
  const auto trace_path = dir / (name + ".trace"), vcd_path = dir / (name + ".vcd");
  Records r;
  {
    VcdBackend vcd(vcd_path.string(), &port);
    ReadWatch watch;
    watch.SetInner(&vcd);
    TraceBackend trace(trace_path.string(), &watch, {}, true);
    PortBinding bound(trace);
    trace.BeginAction("a");
    watch.BeginAction("a");
    WriteRegister(0x378, 0x1F, 0xA5, 3);
    r.reads.push_back(ReadRegister(0x378, 0x1F, 3));
    r.reads.push_back(ReadRegister(0x378, 0x0E, 3));
    HWResetPulse(0x378);
    r.reads.push_back(ReadRegister(0x278, 0x00, 3));  // nothing there: all ones
    trace.EndAction();
    r.all_ones = watch.AllOnes();
    EXPECT_EQ(trace.Close().message, "");
    EXPECT_EQ(vcd.Close().message, "");
  }
  r.trace = test::ReadFile(trace_path);
  r.vcd = test::ReadFile(vcd_path);
  EXPECT_EQ(test::TraceOps(trace_path), port.ops)
      << name << ": the trace in the order the port saw";
  return r;
}

TEST(Tap, ReadsAnsweredWhenCollectedAreRecordedWhereTheyWereAsked) {
  test::TempDir dir;
  const Records at_once = RecordActions(dir.Path(), false);
  const Records late = RecordActions(dir.Path(), true);
  EXPECT_EQ(late.reads, (std::vector<std::string>{"10100101", "00100000", "11111111"}));
  EXPECT_EQ(late.reads, at_once.reads);
  EXPECT_EQ(late.trace, at_once.trace);
  EXPECT_EQ(late.vcd, at_once.vcd);
  EXPECT_FALSE(late.all_ones) << "two of the three bytes read were not all ones";
  EXPECT_NE(late.trace.find("# R 0x1F A5 10100101"), std::string::npos) << late.trace;
}

TEST(Tap, EachByteReadInIsOneCollectAndTheHoldingOfDelaysShowsThroughTheChain) {
  Board port(true);
  Tap front(&port);
  EXPECT_TRUE(front.HoldsDelays());
  Tap nothing_behind;
  EXPECT_FALSE(nothing_behind.HoldsDelays());
  PortBinding bound(front);
  ReadRegister(0x378, 0x1F, 0);
  EXPECT_EQ(port.collects, 1);
  nothing_behind.ReadLater(0x379);
  EXPECT_EQ(nothing_behind.Collect(), (std::vector<std::uint16_t>{0xFF})) << "as its Read answers";
}

}  // namespace
}  // namespace qv
