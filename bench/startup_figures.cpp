// Start-up of the panel: time from process start to the window shown
// (offscreen, simulated chip) and peak resident memory after it. Each run
// is a fresh process: the parent notes the time before it starts the child,
// the child reports when its window is up.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/figure_report.h"
#include "panel/form4183spi.h"
#include "session/port_session.h"

namespace {

// CLOCK_MONOTONIC has one origin for the whole system, so the parent can subtract its own reading
// from the one the child prints.
long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Prints a single line, the time and then the peak size, in the order and formats main() scans
// them back.
int Child(int argc, char** argv) {
  QApplication app(argc, argv);
  qv::SessionOptions options;
  options.backend_name = std::string(qv::kSimulatedBackend);
  qv::PortSession session(options);
  qv::panel::Form4183SPI window(session);
  window.show();
  // Handles what show() left pending, so that this work counts in the time read next.
  QApplication::processEvents();
  const long long shown = NowNs();
  // Asked for after the clock is read, so it adds nothing to the time. ru_maxrss is in kilobytes
  // on Linux, hence main()'s division by 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%lld %ld\n", shown, usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int runs = 7;
  std::vector<double> ms;
  std::vector<long> kb;
  for (int run = 0; run < runs; ++run) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return 1;
    const long long start = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipefd[1], STDOUT_FILENO);
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      close(pipefd[0]);
      // Runs this same program afresh, so loading and library start-up count in the time.
      execl("/proc/self/exe", argv[0], "--child", static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit leaves the stdio buffers copied from the parent
      // unwritten.
      _exit(127);
    }
    // With the parent's write end still open, read() would never see the end of the pipe if the
    // child died silently.
    close(pipefd[1]);
    char text[128] = {};
    const ssize_t n = read(pipefd[0], text, sizeof text - 1);
    close(pipefd[0]);
    waitpid(pid, nullptr, 0);
    long long shown = 0;
    long rss = 0;
    if (n <= 0 || std::sscanf(text, "%lld %ld", &shown, &rss) != 2) {
      std::fprintf(stderr, "child reported nothing\n");
      return 1;
    }
    ms.push_back(static_cast<double>(shown - start) / 1e6);
    kb.push_back(rss);
  }
  // Index 7 / 2 = 3 is then the middle of 0..6. Times and sizes are sorted apart, so the two
  // medians may come from different runs.
  std::sort(ms.begin(), ms.end());
  std::sort(kb.begin(), kb.end());
  std::printf(
      "panel start-up, offscreen, simulated chip, %d runs: median %.0f ms (min %.0f, max %.0f); "
      "peak resident memory median %.1f MB (max %.1f)\n",
      runs, ms[runs / 2], ms.front(), ms.back(), kb[runs / 2] / 1024.0, kb.back() / 1024.0);
  qv::bench::Report("  start-up to the window shown, median", ms[runs / 2], " ms",
                    qv::bench::Goal::Below, 300);
  qv::bench::Report("  peak resident memory, median", kb[runs / 2] / 1024.0, " MB",
                    qv::bench::Goal::Below, 80);
  return qv::bench::Verdict("start-up figures");
}
