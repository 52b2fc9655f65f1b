#include "taps/vcd_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "device/memory_access.h"
#include "device/register_io.h"
#include "link/delay.h"
#include "link/port_io.h"
#include "link/spi.h"
#include "support/shell.h"
#include "support/transactions.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class VcdExport : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() /
            ("qv-vcd-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vcd");
  }
  void TearDown() override {
    SetPortBackend(nullptr);
    fs::remove(path_);
  }
  // Runs `actions` with a waveform written around the simulated board.
  template <typename F>
  void Record(F actions) {
    VcdBackend vcd(path_.string(), &board_);
    SetPortBackend(&vcd);
    actions();
    SetPortBackend(nullptr);
  }
  std::string Text() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  sim::SimulatedPorts board_;
  fs::path path_;
};

TEST_F(VcdExport, DeclaresTheFourLinesAndTimesEveryAccessFromTheDelays) {
  Record([] { WriteRegister(0x378, 0x00, 0, 5); });
  const std::string text = Text();
  for (const char* var : {"$var wire 1 ! cs $end", "$var wire 1 \" sclk $end",
                          "$var wire 1 # mosi $end", "$var wire 1 $ miso $end"}) {
    EXPECT_NE(text.find(var), std::string::npos) << var;
  }
  // select at 0, first clock edge one delay (5 passes) later
  EXPECT_NE(text.find("#0\n0!\n"), std::string::npos) << text.substr(0, 600);
  EXPECT_NE(text.find("#5\n1\"\n"), std::string::npos);
  // 36 writes, 36 delays of 5: the last change at 35*5, then a trailing stamp
  EXPECT_NE(text.find("#175\n1!\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("#181\n")) << text.substr(text.size() - 40);
}

TEST_F(VcdExport, AccessesWithoutDelayStillGetTheirOwnTimestamps) {
  Record([] {
    Out32(0x37A, 11);
    Out32(0x37A, 10);
    Inp32Later(0x379);
    CollectInputs();
    Out32(0x37A, 11);
  });
  const std::string text = Text();
  EXPECT_NE(text.find("#0\n0!\n"), std::string::npos);
  EXPECT_NE(text.find("#1\n1\"\n"), std::string::npos);
  // the read took stamp 2, so the next write lands at 3
  EXPECT_NE(text.find("#3\n0\"\n"), std::string::npos) << text;
}

TEST_F(VcdExport, AMeasuredPassTimeGivesRealTimeInPicoseconds) {
  {
    VcdBackend vcd(path_.string(), &board_, 2.5);
    SetPortBackend(&vcd);
    WriteRegister(0x378, 0x00, 0, 4);
    SetPortBackend(nullptr);
    EXPECT_EQ(vcd.Close().message, "");
  }
  const std::string text = Text();
  EXPECT_NE(text.find("$comment real time: one delay pass measured at 2.500 ns"), std::string::npos)
      << text;
  EXPECT_NE(text.find("$timescale 1 ps $end"), std::string::npos);
  EXPECT_NE(text.find("#10000\n1\"\n"), std::string::npos)
      << "the first clock edge one delay (4 x 2.5 ns) later";
}

// The timescale follows the session's delay: the largest power of ten no
// longer than a tenth of it, the times rounded to it.
TEST_F(VcdExport, TheTimescaleIsATenthOfTheDelayOrFiner) {
  struct Case {
    double ns_per_pass;
    std::int16_t delay;
    const char* timescale;
    const char* first_edge;  // the first clock edge, one delay after the select
  };
  const Case cases[] = {
      {2.5, 4, "1 ns", "#10\n"},        // a delay of 10 ns
      {2.5, 32767, "1 us", "#82\n"},    // 81.9175 us
      {0.3, 1, "10 ps", "#30\n"},       // 300 ps
      {0.3, 40, "1 ns", "#12\n"},       // 12 ns
      {1.0, 10000, "1 us", "#10\n"},    // exactly 10 us: a tenth is 1 us
      {1.0, 9999, "100 ns", "#100\n"},  // just under it
      {0, 5, "1 ns", "#5\n"},           // counted passes, one a nanosecond
      {0, 32767, "1 us", "#33\n"},
  };
  for (const auto& c : cases) {
    {
      VcdBackend vcd(path_.string(), &board_, c.ns_per_pass, c.delay);
      SetPortBackend(&vcd);
      WriteRegister(0x378, 0x00, 0, c.delay);
      SetPortBackend(nullptr);
      EXPECT_EQ(vcd.Close().message, "");
    }
    const std::string text = Text();
    const std::string name = std::to_string(c.ns_per_pass) + " ns x " + std::to_string(c.delay);
    EXPECT_NE(text.find("$timescale " + std::string(c.timescale) + " $end"), std::string::npos)
        << name << text;
    EXPECT_NE(text.find("each time is rounded to " + std::string(c.timescale)), std::string::npos)
        << name;
    EXPECT_NE(text.find(std::string(c.first_edge) + "1\"\n"), std::string::npos)
        << name << text.substr(0, 700);
  }
}

TEST_F(VcdExport, AFullDeviceIsReportedWhenTheFileIsClosed) {
  VcdBackend vcd("/dev/full", &board_);
  SetPortBackend(&vcd);
  WriteRegister(0x378, 0x00, 0, 1);
  SetPortBackend(nullptr);
  const Failure closed = vcd.Close();
  EXPECT_NE(closed.message.find("/dev/full"), std::string::npos);
  EXPECT_EQ(closed.error_number, ENOSPC) << closed.message;
}

TEST_F(VcdExport, ASampleOfMisoIsVisible) {
  Record([] {
    WriteRegister(0x378, 0x03, 0x00, 3);  // a register of zeros: miso reads '0'
    ReadRegister(0x378, 0x03, 3);
  });
  EXPECT_NE(Text().find("0$"), std::string::npos);
}

#ifdef QV_SIGROK_CLI
std::string RunCommand(const std::string& command) {
  return test::RunShell(command).out;
}

TEST_F(VcdExport, SigrokDecodesTheBytesSent) {
  Record([] {
    WriteRegister(0x378, 0x1F, 0xA5, 4);
    WriteRegister(0x378, 0x02, 0x3C, 4);
    ReadRegister(0x378, 0x0E, 4);
  });
  const std::string out = RunCommand(
      std::string(QV_SIGROK_CLI) + " -i " + path_.string() +
      " -I vcd -P spi:clk=sclk:mosi=mosi:miso=miso:cs=cs:cpol=0:cpha=0:cs_polarity=active-low:"
      "bitorder=msb-first:wordsize=8 -A spi=mosi-transfer 2>&1");
  // One line per select period: instruction and data of each write, and the
  // read's instruction byte (its data phase has seven pulses, no whole word).
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_NE(lines[0].find("1F A5"), std::string::npos) << out;
  EXPECT_NE(lines[1].find("02 3C"), std::string::npos) << out;
  EXPECT_NE(lines[2].find("8E"), std::string::npos) << out;
}
// A chain of several commands in real time, at the session's usual delay:
// the waveform stays a few samples per delay, so sigrok-cli (and PulseView,
// which imports through it) reads it at once, and decodes every byte sent.
TEST_F(VcdExport, SigrokDecodesAChainOfCommandsInRealTime) {
  const auto chain = [] {
    WriteRegister(0x378, 0x1F, 0xA5, SPIDelay);
    ReadRegister(0x378, 0x1F, SPIDelay);
    WriteRegister(0x378, 0x02, 0x3C, SPIDelay);
    SMEMRead(0x378, 5, SPIDelay);
    MemWrite(0x378, 7, 99, SPIDelay);
    ReadRegister(0x378, 0x0E, SPIDelay);
  };
  RecordingBackend recorder;
  SetPortBackend(&recorder);
  chain();
  SetPortBackend(nullptr);
  std::vector<std::string> expected;
  std::size_t delays = 0;
  for (const auto& op : recorder.Ops()) delays += op.kind == PortOp::Kind::Delay;
  for (const auto& t : test::Transactions(recorder.Ops())) {
    char text[16];
    if (t.dir == 'W') std::snprintf(text, sizeof text, "%02X %02X", t.reg, t.byte);
    if (t.dir == 'R') std::snprintf(text, sizeof text, "%02X", 0x80 | t.reg);
    expected.push_back(text);
  }
  ASSERT_GE(expected.size(), 10u);
  {
    VcdBackend vcd(path_.string(), &board_, MeasureDelayPassNs(), SPIDelay);
    SetPortBackend(&vcd);
    chain();
    SetPortBackend(nullptr);
    ASSERT_EQ(vcd.Close().message, "");
  }
  const std::string text = Text();
  const std::uint64_t last = std::stoull(text.substr(text.rfind('#') + 1));
  // A tenth of a delay or finer, and no finer than a hundredth.
  ASSERT_LE(last, 100 * delays) << "samples a viewer would make";
  EXPECT_GE(last, 10 * delays);
  EXPECT_NE(text.find("a tenth of a delay of 32767 passes"), std::string::npos)
      << text.substr(0, 400);

  const std::string samples = RunCommand("sh -c '" + std::string(QV_SIGROK_CLI) + " -I vcd -i " +
                                         path_.string() + " -O binary | wc -c'");
  EXPECT_LE(std::stoull(samples), 100 * delays + 1024) << samples;
  const std::string out = RunCommand(
      std::string(QV_SIGROK_CLI) + " -i " + path_.string() +
      " -I vcd -P spi:clk=sclk:mosi=mosi:miso=miso:cs=cs:cpol=0:cpha=0:cs_polarity=active-low:"
      "bitorder=msb-first:wordsize=8 -A spi=mosi-transfer 2>&1");
  std::vector<std::string> decoded;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    decoded.push_back(line.substr(line.find(": ") + 2));
  EXPECT_EQ(decoded, expected) << out;
}
#endif

}  // namespace
}  // namespace qv
