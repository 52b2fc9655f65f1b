// The ppdev backend against fake system calls: what it asks of the kernel.

#include "backends/ppdev_backend.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "link/spi.h"
#include "support/fake_ppdev.h"
#include "support/transactions.h"

namespace qv {
namespace {

using test::FakeKernel;
using test::kernel;
using test::kFake;

class PpdevBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { kernel = &fake_; }
  void TearDown() override {
    SetPortBackend(nullptr);
    kernel = nullptr;
  }
  FakeKernel fake_;
};

TEST_F(PpdevBackendTest, ClaimsOnceRestsTheLinesAndReleasesOnClose) {
  {
    auto port = PpdevBackend::Open(0x378, "/dev/parport0", kFake);
    EXPECT_EQ(fake_.calls,
              (std::vector<std::string>{"open /dev/parport0", "PPEXCL", "PPCLAIM", "PPWCONTROL"}));
    EXPECT_EQ(fake_.control_writes, (std::vector<int>{3}));
    fake_.calls.clear();
  }
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"PPRELEASE", "close 42"}));
}

TEST_F(PpdevBackendTest, OneControlWritePerOut32AndOneStatusReadPerInp32RawBothWays) {
  auto port = PpdevBackend::Open(0x278, "/dev/parport1", kFake);
  RecordingBackend expected;
  SetPortBackend(&expected);
  SPIReadBuffer buffer{};
  SPIRead(0x278, 1, 0x0E, buffer, 0);
  fake_.control_writes.clear();
  fake_.calls.clear();
  fake_.status = 0x80;  // raw: bit 7 set reads as the bit '0'
  SetPortBackend(port.get());
  SPIRead(0x278, 1, 0x0E, buffer, 0);
  EXPECT_EQ(buffer[0], "00000000");
  EXPECT_EQ(fake_.control_writes, test::ControlWrites(expected.Ops()));
  int status_reads = 0;
  for (const auto& call : fake_.calls) {
    EXPECT_TRUE(call == "PPWCONTROL" || call == "PPRSTATUS") << call;
    status_reads += call == "PPRSTATUS";
  }
  EXPECT_EQ(status_reads, 8);
  EXPECT_EQ(port->Fault().message, "");
}

TEST_F(PpdevBackendTest, ABusyClaimIsRefusedWithTheCauseAndClosesTheDevice) {
  fake_.fail_request = PPCLAIM;
  fake_.fail_errno = EBUSY;
  try {
    PpdevBackend::Open(0x378, "/dev/parport0", kFake);
    FAIL() << "claimed a busy port";
  } catch (const PortError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("claim failed"), std::string::npos) << message;
    EXPECT_NE(message.find("Another program"), std::string::npos) << message;
  }
  EXPECT_EQ(fake_.calls.back(), "close 42");
}

TEST_F(PpdevBackendTest, AFailedWriteLaterIsReportedAsAFault) {
  auto port = PpdevBackend::Open(0x378, "/dev/parport0", kFake);
  fake_.fail_request = PPWCONTROL;
  fake_.fail_errno = ENODEV;
  port->Write(0x37A, 11);
  const Failure fault = port->Fault();
  EXPECT_NE(fault.message.find("control write failed"), std::string::npos) << fault.message;
  EXPECT_NE(fault.message.find("/dev/parport0"), std::string::npos);
  EXPECT_EQ(fault.error_number, ENODEV) << "the ioctl's errno travels with the fault";
  EXPECT_FALSE(fault.bad_content);
}

}  // namespace
}  // namespace qv
