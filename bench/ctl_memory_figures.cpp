// What qv4183ctl -f holds for a script at the size limit: its peak resident
// memory running a 1 MiB script on the simulated chip, above its yardstick,
// the same program running a script of one line. The two alternate, one
// process each, round after round; the yardstick runs twice a round and the
// difference between the two is the noise floor.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/figure_report.h"

namespace {

constexpr int kRounds = 7;
constexpr double kTargetMb = 4;

// Peak resident memory in MB of qv4183ctl running `script`; -1 when it fails.
double PeakMb(const std::filesystem::path& script) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execl(QV_CTL_BINARY, "qv4183ctl", "--simulate", "--delay", "1", "-f", script.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024;  // kB
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qv-ctl-memory-figures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto smem = dir / "cal.txt", big = dir / "limit.qvs", one = dir / "one.qvs";
  {
    std::ofstream out(smem, std::ios::binary);
    for (int k = 1; k <= 132; ++k) out << " " << k % 256 << " \r\n";
  }
  // Reads and writes, and a load of one file every 64 lines, up to the limit.
  std::size_t lines = 0;
  {
    std::ofstream out(big, std::ios::binary);
    std::size_t size = 0;
    const std::string load = "smem-load " + smem.string() + "\n";
    for (;; ++lines) {
      const std::string line = lines % 64 == 63 ? load
                               : lines % 2      ? std::string("reg-read 1f\n")
                                                : std::string("reg-write 1f a5\n");
      if (size + line.size() > (1u << 20)) break;
      out << line;
      size += line.size();
    }
  }
  std::ofstream(one) << "reg-read 1f\n";

  qv::bench::Spread above, noise;
  PeakMb(one);  // warm up the page cache
  for (int round = 0; round < kRounds; ++round) {
    const double first = PeakMb(one), limit = PeakMb(big), second = PeakMb(one);
    if (first < 0 || limit < 0 || second < 0) {
      std::printf("qv4183ctl -f failed\n");
      std::filesystem::remove_all(dir);
      return 1;
    }
    above.runs.push_back(limit - (first + second) / 2);
    noise.runs.push_back(std::abs(first - second));
  }
  std::filesystem::remove_all(dir);
  std::printf("qv4183ctl -f, a 1 MiB script of %zu lines against one of one line, %d rounds\n",
              lines, kRounds);
  std::printf("  peak memory above the one-line script: %s (%.0f bytes a line)\n",
              above.Text(" MB", 2).c_str(),
              above.Median() * 1024 * 1024 / static_cast<double>(lines));
  std::printf("  noise floor (the one-line script run twice a round): %s\n",
              noise.Text(" MB", 2).c_str());
  qv::bench::Report("qv4183ctl -f at the 1 MiB limit, peak memory above one line (median)",
                    above.Median(), " MB", qv::bench::Goal::AtMost, kTargetMb);
  return qv::bench::Verdict("ctl memory figures");
}
