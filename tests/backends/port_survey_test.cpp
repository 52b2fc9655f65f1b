#include "backends/port_survey.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A fake /dev and /proc/sys/dev/parport to survey.
class PortSurveyTest : public ::testing::Test {
 protected:
  fs::path Dev() const { return dir_ / "dev"; }
  fs::path Proc() const { return dir_ / "proc"; }
  void SetUp() override { fs::create_directories(Dev()); }
  void Port(int n, int base, const char* active = "none") {
    fs::create_directories(Proc() / ("parport" + std::to_string(n)) / "devices");
    std::ofstream(Proc() / ("parport" + std::to_string(n)) / "base-addr")
        << base << "\t" << base + 1024 << "\n";
    std::ofstream(Proc() / ("parport" + std::to_string(n)) / "devices" / "active")
        << active << "\n";
    std::ofstream(Dev() / ("parport" + std::to_string(n)));
  }
  std::string Findings(std::uint16_t base, const std::string& device = "") const {
    std::string text;
    for (const auto& f : DescribeSurvey(SurveyPort(base, device, Dev(), Proc()))) text += f + "\n";
    return text;
  }
  test::TempDir dir_;
};

TEST_F(PortSurveyTest, APortThatServesTheBaseAndMayBeOpened) {
  Port(0, 0x378);
  const auto s = SurveyPort(0x378, "", Dev(), Proc());
  EXPECT_EQ(s.device, (Dev() / "parport0").string());
  EXPECT_TRUE(s.may_open);
  EXPECT_EQ(Findings(0x378), (Dev() / "parport0").string() + " serves 0x378 and may be opened.\n");
}

TEST_F(PortSurveyTest, NoPortNamesWhatTheKernelKnowsAndTheFix) {
  EXPECT_NE(Findings(0x378).find("the kernel's parallel-port driver is not loaded"),
            std::string::npos);
  Port(1, 0x278);
  const std::string text = Findings(0x378);
  EXPECT_NE(text.find("the kernel knows 0x278 on parport1"), std::string::npos) << text;
  EXPECT_NE(text.find("--device /dev/parportN"), std::string::npos);
}

TEST_F(PortSurveyTest, APortHeldByThePrinterDriverIsBusy) {
  Port(0, 0x378, "lp");
  EXPECT_NE(Findings(0x378).find("is held by \"lp\""), std::string::npos) << Findings(0x378);
  EXPECT_NE(Findings(0x378).find("modprobe -r lp"), std::string::npos);
}

TEST_F(PortSurveyTest, ADeviceTheUserMayNotOpenNamesTheGroup) {
  Port(0, 0x378);
  ::chmod((Dev() / "parport0").c_str(), 0);
  if (::geteuid() == 0) {
    // root opens anything; what the finding says is checked on the survey itself.
    PortSurvey s = SurveyPort(0x378, "", Dev(), Proc());
    s.may_open = false;
    std::string text;
    for (const auto& f : DescribeSurvey(s)) text += f;
    EXPECT_NE(text.find("usermod -aG lp"), std::string::npos) << text;
    return;
  }
  EXPECT_NE(Findings(0x378).find("usermod -aG lp"), std::string::npos) << Findings(0x378);
}

TEST_F(PortSurveyTest, AUsbPrinterAdapterIsExplainedAndTheWayOut) {
  fs::create_directories(Dev() / "usb");
  std::ofstream(Dev() / "usb" / "lp0");
  const std::string text = Findings(0x378);
  EXPECT_NE(text.find("A USB printer adapter is present (" + (Dev() / "usb" / "lp0").string()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("cannot drive this board"), std::string::npos);
  EXPECT_NE(text.find("PCI/PCIe parallel card"), std::string::npos);
  Port(0, 0x378);
  EXPECT_EQ(Findings(0x378).find("USB printer adapter"), std::string::npos)
      << "a real port is there too";
}

// Whatever name --device is given, the survey says what it found and never
// fails itself; only a parportN device (or a link to one) is asked for its holder.
TEST_F(PortSurveyTest, AnyNamedDeviceIsSurveyed) {
  Port(0, 0x378, "lp");
  fs::create_symlink("parport0", Dev() / "card");
  std::ofstream(Dev() / "lp0");
  struct Case {
    std::string device;
    const char* finding;  // part of the first finding
  };
  const Case cases[] = {
      {"/tmp/nope", "/tmp/nope does not exist"},
      {(Dev() / "lp0").string(), "lp0 serves 0x378 and may be opened"},
      {"/dev/null", "/dev/null serves 0x378"},
      {"p", "p does not exist"},
      {(Dev() / "parport").string(), "parport does not exist"},
      {(Dev() / "parportX").string(), "parportX does not exist"},
      {(Dev() / "parport0").string(), "is held by \"lp\""},
      {(Dev() / "card").string(), "card is held by \"lp\""},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_NO_THROW(text = Findings(0x378, c.device)) << c.device;
    EXPECT_NE(text.find(c.finding), std::string::npos) << c.device << ": " << text;
  }
}

TEST_F(PortSurveyTest, ANamedDeviceThatIsMissing) {
  EXPECT_NE(Findings(0x278, "/nonexistent/parport3").find("/nonexistent/parport3 does not exist"),
            std::string::npos);
}

}  // namespace
}  // namespace qv
