// One contract every port backend keeps: it opens, takes the link's writes,
// answers status reads with bit 7 as the device output, reports a fault
// once something fails, and lets go of the port when it is closed.

#include <gtest/gtest.h>
#include <libusb.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "backends/ftdi_backend.h"
#include "backends/ppdev_backend.h"
#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "device/register_io.h"
#include "link/lpt_lines.h"
#include "support/emulated_adapter.h"
#include "support/fake_ppdev.h"

namespace qv {
namespace {

test::EmulatedAdapter* adapter = nullptr;

struct BackendCase {
  const char* name;
  std::function<std::unique_ptr<PortBackend>()> open;
  // Makes the next port access fail; null for a backend that cannot fail.
  std::function<void()> break_port;
  // Whether the port has been let go of (after the backend is destroyed).
  std::function<bool()> released;
};

void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

class BackendContract : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    test::kernel = &kernel_;
    adapter = &adapter_;
  }
  void TearDown() override {
    test::kernel = nullptr;
    adapter = nullptr;
  }
  test::FakeKernel kernel_;
  test::EmulatedAdapter adapter_;
};

TEST_P(BackendContract, OpensWritesReadsFaultsAndCloses) {
  const auto& c = GetParam();
  auto backend = c.open();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->Fault(), "");
  {
    PortBinding bound(*backend);
    WriteRegister(0x378, 0x1F, 0xA5, 0);
    const std::string read = ReadRegister(0x378, 0x1F, 0);
    ASSERT_EQ(read.size(), 8u);
    for (char bit : read) EXPECT_TRUE(bit == '0' || bit == '1') << read;
  }
  const auto status = backend->Read(0x379);
  EXPECT_EQ(lpt::StatusBit(static_cast<std::int16_t>(status)), lpt::MisoLevel(status) ? '1' : '0');
  EXPECT_EQ(backend->Fault(), "") << "nothing failed yet";
  if (c.break_port) {
    c.break_port();
    backend->Write(0x37A, lpt::kIdle);
    backend->Flush();  // what the session does at the end of every action
    EXPECT_NE(backend->Fault(), "") << "a failed access is reported";
    const std::string first = backend->Fault();
    backend->Read(0x379);
    EXPECT_EQ(backend->Fault(), first) << "the first fault is kept";
  }
  backend.reset();
  if (c.released) {
    EXPECT_TRUE(c.released());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BackendContract,
    ::testing::Values(
        BackendCase{"Ppdev",
                    [] { return std::unique_ptr<PortBackend>(PpdevBackend::Open(0x378, "/dev/parport0", test::kFake)); },
                    [] {
                      test::kernel->fail_request = PPWCONTROL;
                      test::kernel->fail_errno = ENODEV;
                    },
                    [] { return !test::kernel->calls.empty() && test::kernel->calls.back() == "close 42"; }},
        BackendCase{"Ftdi",
                    [] {
                      return std::unique_ptr<PortBackend>(
                          FtdiBackend::Open(0x378, "", FtdiPins{}, 0, adapter->Factory()));
                    },
                    [] { adapter->emulator.FailWrite(1, LIBUSB_ERROR_NO_DEVICE, true); },
                    [] { return !adapter->emulator.IsOpen() && adapter->calls.back() == "close"; }},
        BackendCase{"Simulated", [] { return std::unique_ptr<PortBackend>(new sim::SimulatedPorts); }, nullptr,
                    nullptr},
        BackendCase{"Recording", [] { return std::unique_ptr<PortBackend>(new RecordingBackend); }, nullptr,
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackendContract, TheSimulatedBoardAnswersWhatWasWritten) {
  sim::SimulatedPorts board;
  PortBinding bound(board);
  WriteRegister(0x378, 0x1F, 0xA5, 0);
  EXPECT_EQ(ReadRegister(0x378, 0x1F, 0), "10100101");
  EXPECT_EQ(ReadRegister(0x278, 0x1F, 0), "11111111") << "nothing on LPT2";
}

}  // namespace
}  // namespace qv
