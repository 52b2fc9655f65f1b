// A real window under Xvfb: start the panel on the simulated chip with a
// trace, click "SW Reset" with the mouse, close it, read the trace back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/register_map.h"
#include "support/shell.h"
#include "support/transactions.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& command) {
  return test::RunShell(command).out;
}

bool Have(const char* tool) {
  return !Capture(std::string("command -v ") + tool).empty();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& display) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

TEST(XvfbPanel, MouseClickOnSWResetReachesTheTrace) {
  if (!Have("Xvfb") || !Have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  // Xvfb picks a free display itself and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                            "1024x768x24", "-nolisten", "tcp"},
                           "");
  ::close(fds[1]);
  char number[16] = {};
  const ssize_t got = ::read(fds[0], number, sizeof number - 1);
  ::close(fds[0]);
  ASSERT_GT(got, 0) << "Xvfb did not start";
  const std::string display = ":" + std::to_string(std::atoi(number));
  const std::string x = "DISPLAY=" + display + " ";
  for (int i = 0; i < 50 && Capture(x + "xdotool getmouselocation 2>/dev/null").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const fs::path trace =
      fs::temp_directory_path() / ("qv-xvfb-trace-" + std::to_string(::getpid()));
  const pid_t panel = Spawn({QV_PANEL_BINARY, "--simulate", "--trace", trace.string()}, display);
  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::istringstream ids(
        Capture(x + "xdotool search --onlyvisible --name '^QV4183 SPI$' 2>/dev/null"));
    std::getline(ids, window);
  }
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // "SW Reset" sits at 120, 6480 twips (8, 432 px), 97 x 25 px, below the menu bar.
  std::istringstream geometry(Capture(x + "xdotool getwindowgeometry --shell " + window));
  int wx = 0, wy = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("X=", 0) == 0) wx = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) wy = std::stoi(line.substr(2));
  }
  const int menu_bar = 22;
  EXPECT_EQ(std::system((x + "xdotool mousemove " + std::to_string(wx + 8 + 48) + " " +
                         std::to_string(wy + menu_bar + 432 + 12) + " click 1")
                            .c_str()),
            0);
  // The click's write reaches the trace (or the test gives up after 10 s).
  auto transactions = [&trace] {
    std::ifstream in(trace);
    std::vector<PortOp> ops;
    for (std::string line; std::getline(in, line);) {
      if (auto op = ParsePortOp(line)) ops.push_back(*op);
    }
    return test::Transactions(ops);
  };
  for (int i = 0; i < 1000 && transactions().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Closing the window's X resource does not end a Qt program: TERM does.
  ::kill(panel, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500 && ::waitpid(panel, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(panel, SIGKILL);
  ::waitpid(panel, &status, 0);
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);

  const auto sent = transactions();
  fs::remove(trace);
  EXPECT_EQ(sent,
            (std::vector<test::Txn>{test::W(reg::RegSetup, 0), test::W(reg::RegSetup, 0x20)}));
}

}  // namespace
}  // namespace qv
