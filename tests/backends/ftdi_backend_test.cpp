// The FTDI backend against a fake adapter: what it asks of libftdi, the
// levels it puts on each pin, and the simulated chip behind those pins.

#include "backends/ftdi_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "backends/ppdev_backend.h"
#include "device/register_io.h"
#include "link/delay.h"
#include "link/lpt_lines.h"
#include "session/port_session.h"
#include "support/fake_ftdi.h"
#include "support/temp_files.h"

namespace qv {
namespace {

class FtdiBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ftdi = &fake_; }
  void TearDown() override { test::ftdi = nullptr; }
  std::unique_ptr<FtdiBackend> Open(const std::string& description = "", double ns_per_pass = 0) {
    return FtdiBackend::Open(0x378, description, fake_.pins, ns_per_pass, test::kFakeFtdi);
  }
  test::FakeFtdi fake_;
};

TEST_F(FtdiBackendTest, OpensInSyncBitbangAndRestsTheLines) {
  auto port = Open();
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"open i:0x0403:0x6014", "bitmode", "baudrate", "write", "read"}));
  EXPECT_EQ(fake_.mode, FtdiBackend::kSyncBitbang);
  EXPECT_EQ(fake_.mask, 0x0B) << "sclk, mosi and cs are outputs, miso an input";
  // At rest (3): deselected (cs high), clock low, data low.
  EXPECT_EQ(fake_.written, (std::vector<std::uint8_t>{0x08}));
  EXPECT_EQ(port->Description(), "i:0x0403:0x6014");
  port.reset();
  EXPECT_EQ(fake_.calls.back(), "close");
}

TEST_F(FtdiBackendTest, EachControlValueGivesTheLevelsARealPortWould) {
  auto port = Open();
  fake_.written.clear();
  for (const std::uint16_t value : {0, 3, 8, 9, 10, 11}) port->Write(0x37A, value);
  port->Flush();
  // pins: sclk 0, mosi 1, cs 3; the port inverts all three.
  EXPECT_EQ(fake_.written, (std::vector<std::uint8_t>{0x0B, 0x08, 0x03, 0x02, 0x01, 0x00}));
  for (const std::uint16_t value : {0, 3, 8, 9, 10, 11}) {
    const auto levels = lpt::LevelsOf(value);
    EXPECT_EQ(levels.cs, !(value & 8));
    EXPECT_EQ(levels.sclk, !(value & 1));
    EXPECT_EQ(levels.mosi, !(value & 2));
  }
}

TEST_F(FtdiBackendTest, AnotherPinAssignmentMovesTheSignals) {
  std::string error;
  ASSERT_TRUE(FtdiPins::Parse("sclk=4,mosi=5,miso=6,cs=7", fake_.pins, error)) << error;
  auto port = Open();
  EXPECT_EQ(fake_.mask, 0xB0);
  EXPECT_EQ(fake_.written.back(), 0x80) << "at rest: cs high on pin 7";
  EXPECT_FALSE(FtdiPins::Parse("sclk=0,mosi=0", fake_.pins, error));
  EXPECT_FALSE(FtdiPins::Parse("clk=0", fake_.pins, error));
  EXPECT_FALSE(FtdiPins::Parse("sclk=9", fake_.pins, error));
}

TEST_F(FtdiBackendTest, WritesWaitForTheNextReadAndTheReadSamplesMiso) {
  auto port = Open();
  fake_.transfer_sizes.clear();
  fake_.chip_attached = false;  // miso floats high: reads as '1'
  port->Write(0x37A, 11);
  port->Write(0x37A, 10);
  EXPECT_TRUE(fake_.transfer_sizes.empty()) << "queued";
  EXPECT_EQ(lpt::StatusBit(static_cast<std::int16_t>(port->Read(0x379))), '1');
  EXPECT_EQ(fake_.transfer_sizes, (std::vector<int>{3})) << "two writes and the sample, in one transfer";
  EXPECT_EQ(port->RoundTrips(), 2);
}

TEST_F(FtdiBackendTest, DelaysHoldTheLevelsForTheirTime) {
  auto port = Open("", 2.0);
  fake_.written.clear();
  port->Write(0x37A, 11);
  port->DelayNotice(1000);  // 2 us: two bytes of about a microsecond
  port->Flush();
  EXPECT_EQ(fake_.written.size(), 3u);
}

TEST_F(FtdiBackendTest, TheChipBehindThePinsAnswers) {
  auto port = Open();
  PortBinding bound(*port);
  WriteRegister(0x378, 0x1F, 0xA5, 0);
  EXPECT_EQ(ReadRegister(0x378, 0x1F, 0), "10100101");
  EXPECT_EQ(ReadRegister(0x378, 0x0E, 0), "00100000") << "Factory-CAL, valid";
  EXPECT_EQ(port->Fault(), "");
  EXPECT_LE(port->RoundTrips(), 1 + 1 + 8 + 8) << "a round trip per sample, none per write";
}

TEST_F(FtdiBackendTest, OpenErrorsNameTheCauseAndTheFix) {
  struct Case {
    int code;
    const char* fix;
  };
  for (const auto& c : {Case{-3, "No such adapter is plugged in"}, Case{-4, "udev rule"},
                        Case{-5, "modprobe -r ftdi_sio"}, Case{-11, "i:VID:PID"}}) {
    fake_.open_code = c.code;
    fake_.calls.clear();
    try {
      Open("s:ABC123");
      ADD_FAILURE() << "opened with code " << c.code;
    } catch (const PortError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fix), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("s:ABC123"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fake_.calls.back(), "close");
  }
}

TEST_F(FtdiBackendTest, AUsbErrorPartWayIsAFault) {
  auto port = Open();
  fake_.fail_write_after = 0;
  port->Write(0x37A, 11);
  port->Read(0x379);
  EXPECT_NE(port->Fault().find("unplugged"), std::string::npos) << port->Fault();
  const std::string first = port->Fault();
  port->Read(0x379);
  EXPECT_EQ(port->Fault(), first);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A real adapter wired to a board: only when QV4183_FTDI names one.
TEST(FtdiHardware, ABoardBehindTheAdapterAnswers) {
  const char* description = std::getenv("QV4183_FTDI");
  if (!description) GTEST_SKIP() << "set QV4183_FTDI=i:0x0403:0x6014 (or s:SERIAL) to test a real adapter";
  auto port = FtdiBackend::Open(0x378, description, FtdiPins{}, MeasureDelayPassNs());
  PortBinding bound(*port);
  const std::string setup = ReadRegister(0x378, 0x00);
  EXPECT_EQ(setup.size(), 8u);
  EXPECT_EQ(port->Fault(), "");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// What an action writes reaches the adapter when the action ends, also with
// a trace in front of it.
TEST_F(FtdiBackendTest, AnActionsLastWritesAreSentWhenItEnds) {
  test::TempDir dir;
  auto adapter = Open();
  SessionOptions options;
  options.backend = adapter.get();
  options.trace_path = (dir / "t").string();
  PortSession session(options);
  ASSERT_TRUE(session.Select(kLPT1));
  const auto before = fake_.written.size();
  session.Run("sw-reset", [] { WriteRegister(kLPT1, 0x00, 0x20, 0); });
  EXPECT_GT(fake_.written.size(), before + 30) << "sent at the end of the action, not at the next read";
  EXPECT_EQ(fake_.chip.Peek(0x00), 0) << "the software reset reached the chip";
}

}  // namespace
}  // namespace qv
