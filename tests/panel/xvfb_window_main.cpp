// The keyboard and placement tests in a real X server: starts Xvfb with the
// screen QV_XVFB_SCREEN names (e.g. 1366x768), then runs the tests in it.
// Exit 77 (skipped) without Xvfb.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* size = std::getenv("QV_XVFB_SCREEN");
  const std::string screen = std::string(size ? size : "1366x768") + "x24";
  // Xvfb picks a free display itself and writes its number to the pipe; a
  // server that lost a race for that number is tried again.
  pid_t xvfb = -1;
  int display = -1;
  for (int attempt = 0; attempt < 5 && display < 0; ++attempt) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    xvfb = ::fork();
    if (xvfb == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char number[16] = {};
    const ssize_t got = ::read(fds[0], number, sizeof number - 1);
    ::close(fds[0]);
    ::usleep(200 * 1000);
    if (got > 0 && ::waitpid(xvfb, nullptr, WNOHANG) == 0) {
      display = std::atoi(number);
    } else {
      ::kill(xvfb, SIGTERM);
      const bool missing = ::waitpid(xvfb, nullptr, 0) == xvfb && got <= 0 && attempt == 0 &&
                           std::system("command -v Xvfb >/dev/null") != 0;
      if (missing) {
        std::fprintf(stderr, "no Xvfb: skipped\n");
        return 77;
      }
    }
  }
  if (display < 0) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  return status;
}
