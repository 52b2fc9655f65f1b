/*
 * Checks a tap that writes port operations to a text file while passing them to a recording
 * backend, whose list serves as the reference. The tap is installed with SetPortBackend, driven
 * through the SPI or reset code, and uninstalled before its scope ends, so the installed pointer
 * does not outlast it. The file is read while the tap is still open, because closing it could hide
 * a missing flush.
 */
#include "taps/trace_backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backends/recording_backend.h"
#include "link/hw_reset.h"
#include "link/spi.h"

namespace qv {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TraceBackend, WritesEveryOperationAndFlushesAtTheEndOfEachTransaction) {
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-trace-" + std::to_string(::getpid()));
  RecordingBackend inner;
  {
    TraceBackend trace(path.string(), &inner);
    SetPortBackend(&trace);
    SPIReadBuffer buffer{};
    SPIRead(888, 1, 0, buffer, 7);
    // Still open: what a killed program would leave must already be whole.
    const std::string text = ReadAll(path);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> ops;
    while (std::getline(lines, line)) {
      // Lines starting with "#" are not operations; dropping them keeps index i aligned with the
      // recorded list.
      if (!line.starts_with("#")) ops.push_back(line);
    }
    ASSERT_EQ(ops.size(), inner.Ops().size());
    for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(ops[i], FormatPortOp(inner.Ops()[i]));
    // The base 888 is 0x378, so 0x37a is base + 2 and 0x379 is base + 1.
    EXPECT_EQ(ops.front(), "out 0x37a 11");
    EXPECT_EQ(ops[1], "delay 7");
    EXPECT_EQ(ops.back(), "delay 7");
    EXPECT_EQ(ops[ops.size() - 2], "out 0x37a 3");
    EXPECT_NE(text.find("in 0x379 127"), std::string::npos);
    SetPortBackend(nullptr);
  }
  std::filesystem::remove(path);
}

TEST(TraceBackend, EveryDelayOfTheResetPulseIsOnDiskBeforeTheNextAction) {
  const auto path =
      std::filesystem::temp_directory_path() / ("qv-trace-reset-" + std::to_string(::getpid()));
  RecordingBackend inner;
  {
    TraceBackend trace(path.string(), &inner);
    SetPortBackend(&trace);
    HWResetPulse(888);
    SetPortBackend(nullptr);
    const std::string text = ReadAll(path);  // still open
    std::size_t delays = 0;
    // Stepping one past each match stops find from returning the same position forever.
    for (std::size_t at = 0; (at = text.find("delay 32767", at)) != std::string::npos; ++at)
      ++delays;
    EXPECT_EQ(delays, 20u) << text;
    EXPECT_EQ(trace.Close().message, "");
  }
  std::filesystem::remove(path);
  // Opening /dev/full succeeds and writing to it fails with ENOSPC, so the error surfaces after
  // construction: first in Fault, then again from Close.
  TraceBackend full("/dev/full", &inner);
  SetPortBackend(&full);
  HWResetPulse(888);
  SetPortBackend(nullptr);
  EXPECT_NE(full.Fault().message.find("/dev/full"), std::string::npos);
  EXPECT_EQ(full.Fault().error_number, ENOSPC) << full.Fault().message;
  const Failure closed = full.Close();
  EXPECT_NE(closed.message.find("/dev/full"), std::string::npos);
  EXPECT_EQ(closed.error_number, ENOSPC) << closed.message;
}

TEST(TraceBackend, UnwritableFileIsNamedInTheError) {
  try {
    // A null inner backend suffices, since the constructor should throw before any operation is
    // forwarded.
    TraceBackend trace("/nonexistent-dir/trace.txt", nullptr);
    FAIL();
  } catch (const FailureError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/trace.txt"), std::string::npos);
    EXPECT_EQ(e.failure().error_number, ENOENT) << e.what();
  }
}

}  // namespace
}  // namespace qv
