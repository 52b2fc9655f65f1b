#include "backends/parport_lookup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "backends/ppdev_backend.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A fake /proc/sys/dev/parport tree: parportN/base-addr with the given text.
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qv-proc-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Port(const std::string& name, const std::string& base_addr) {
    fs::create_directories(root_ / name);
    std::ofstream(root_ / name / "base-addr") << base_addr;
  }
  fs::path root_;
};

TEST_F(FakeProc, OnePort) {
  Port("parport0", "888\n");
  EXPECT_EQ(FindParportDevice(0x378, root_), "/dev/parport0");
  EXPECT_EQ(FindParportDevice(0x278, root_), std::nullopt);
}

TEST_F(FakeProc, TwoPortsAndOtherEntries) {
  Port("parport0", "888\t1912\n");
  Port("parport1", "632\t1656\n");
  fs::create_directories(root_ / "default");  // the kernel puts one beside the ports
  EXPECT_EQ(FindParportDevice(0x378, root_), "/dev/parport0");
  EXPECT_EQ(FindParportDevice(0x278, root_), "/dev/parport1");
  EXPECT_EQ(KnownParportBases(root_), "0x378 on parport0, 0x278 on parport1");
}

TEST_F(FakeProc, TwoFieldFileUsesTheFirstField) {
  Port("parport2", "53248\t888\n");  // a PCIe card at 0xd000 with its ECR at 888
  EXPECT_EQ(FindParportDevice(0xd000, root_), "/dev/parport2");
  EXPECT_EQ(FindParportDevice(0x378, root_), std::nullopt);
}

TEST_F(FakeProc, NoMatchAndNoTree) {
  Port("parport0", "not a number\n");
  EXPECT_EQ(FindParportDevice(0x378, root_), std::nullopt);
  EXPECT_EQ(FindParportDevice(0x378, root_ / "absent"), std::nullopt);
  EXPECT_EQ(KnownParportBases(root_ / "absent"), "none");
}

TEST(PortErrors, NamePortCauseAndFixWithoutRoot) {
  const std::string none = NoParportMessage(0x278, "0x378 on parport0");
  EXPECT_NE(none.find("0x278"), std::string::npos);
  EXPECT_NE(none.find("parport_pc"), std::string::npos);
  EXPECT_NE(none.find("0x378 on parport0"), std::string::npos);

  struct Case {
    int error;
    const char* hint;
  };
  for (const auto& c :
       {Case{EACCES, "lp group"}, Case{EBUSY, "Another program"}, Case{ENOENT, "modprobe ppdev"}}) {
    const std::string message = PpdevErrorMessage(0x378, "/dev/parport0", "open", c.error);
    EXPECT_NE(message.find("0x378"), std::string::npos) << message;
    EXPECT_NE(message.find("/dev/parport0"), std::string::npos) << message;
    EXPECT_NE(message.find(c.hint), std::string::npos) << message;
    EXPECT_EQ(message.find("as root"), std::string::npos) << message;
    EXPECT_EQ(message.find("sudo ./"), std::string::npos) << message;
  }
}

TEST(PpdevOpen, MissingDeviceAndNonPortFileAreRefusedWithTheCause) {
  try {
    PpdevBackend::Open(0x378, "/nonexistent/parport9");
    FAIL() << "opened a missing device";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/parport9"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("open failed"), std::string::npos);
  }
  const fs::path plain = fs::temp_directory_path() / ("qv-notaport-" + std::to_string(::getpid()));
  std::ofstream(plain) << "x";
  try {
    PpdevBackend::Open(0x378, plain.string());
    FAIL() << "claimed a plain file";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find("exclusive access failed"), std::string::npos) << e.what();
  }
  fs::remove(plain);
}

// Runs only with a real port: QV4183_PARPORT=/dev/parportN (its base in
// QV4183_PARPORT_BASE, default 0x378).
TEST(PpdevHardware, ClaimsWritesRestAndReadsStatus) {
  const char* device = std::getenv("QV4183_PARPORT");
  if (!device) GTEST_SKIP() << "set QV4183_PARPORT=/dev/parportN to test a real port";
  const char* base_text = std::getenv("QV4183_PARPORT_BASE");
  const auto base =
      static_cast<std::uint16_t>(base_text ? std::stoul(base_text, nullptr, 0) : 0x378);
  auto port = PpdevBackend::Open(base, device);
  port->Write(static_cast<std::uint16_t>(base + 2), 3);
  port->Read(static_cast<std::uint16_t>(base + 1));
  EXPECT_EQ(port->Fault().message, "");
}

}  // namespace
}  // namespace qv
