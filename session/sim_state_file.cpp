/*
 * Keeps a simulated chip's state in a file, under an flock on a separate lock file held from
 * construction to destruction. The constructor takes the lock before it reads, so runs sharing
 * that lock file take turns over the whole load and save. Save relies on the lock still being held
 * and does not check it. Failures are left in error_: with no error and nothing loaded, the file
 * did not exist yet.
 */
#include "session/sim_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "device/atomic_file.h"
#include "device/output_path.h"
#include "device/text_file.h"
#include "sim/chip_state_text.h"

namespace qv {
namespace {

// The process the lock file names as its holder; 0 when it names none.
long Holder(int fd) {
  // The last byte stays zero, so strtol finds an end. "4711\n" gives 4711; an empty file or text
  // without a positive number gives 0.
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return pid > 0 && end != text ? pid : 0;
}

// " (stopped: ...)" when process `pid` is stopped, as a job stopped by
// Ctrl-Z is: it will not let go of the lock until it goes on.
std::string StoppedNote(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The process name stands in parentheses and may hold ')' itself, so the last one counts: in "42
  // (a) b) T 1" the state is T. A process already gone gives an empty line and no note.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return {};
  const char state = line[close + 2];
  if (state != 'T' && state != 't') return {};
  return " (it is stopped: let it go on with kill -CONT " + std::to_string(pid) + ", or end it)";
}

std::string Seconds(std::chrono::milliseconds wait) {
  char text[32];
  // %g drops trailing zeros: 60000 ms reads "60 s" and 1500 ms "1.5 s".
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000);
  return text;
}

std::string Who(long pid) {
  return pid ? "process " + std::to_string(pid) : std::string("another process");
}

}  // namespace

SimStateFile::SimStateFile(std::string path, const Notice& notice, std::chrono::milliseconds wait,
                           LockWaitClock clock)
    : path_(std::move(path)) {
  if (!clock.now) clock.now = [] { return std::chrono::steady_clock::now(); };
  if (!clock.sleep)
    clock.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  const OutputPath state = ResolveOutputPath(path_);
  if (state.Failed() || state.stream >= 0) {
    error_ = state.stream >= 0 ? BadInput("it is what the program's output goes to; name a file")
                               : Failure(state);
    error_.message = "cannot keep the simulated state in " + Quoted(path_) + ": " + error_.message;
    return;
  }
  if (!Lock(state.file.string() + ".lock", notice, wait, clock)) return;
  if (::access(state.file.c_str(), F_OK) != 0) return;  // a first run starts at power-on
  const TextRead read = ReadTextFile(state.file, 4096);
  // A file over the limit is refused rather than parsed from its cut-off start.
  if (!read.ok || read.truncated) {
    error_ = read.ok ? BadInput("it is too large") : Failure(read);
    error_.message = "cannot read the simulated state " + Quoted(path_) + ": " + error_.message;
    return;
  }
  std::string problem;
  loaded_ = sim::ParseChipState(read.content, problem);
  if (!loaded_)
    error_ = BadInput("cannot read the simulated state " + Quoted(path_) + ": " + problem);
}

bool SimStateFile::Lock(const std::string& lock, const Notice& notice,
                        std::chrono::milliseconds wait, const LockWaitClock& clock) {
  const OutputPath target = ResolveOutputPath(lock);
  // Opened for reading as well as writing, since Holder reads the number through this same
  // descriptor.
  const OpenedOutput opened =
      target.stream >= 0 ? OpenedOutput{BadInput("it is what the program's output goes to")}
      : target.Failed()  ? OpenedOutput{target}
                         : OpenOutput(target, O_RDWR);
  if (opened.Failed()) {
    error_ = opened;
    error_.message = "cannot lock the simulated state: " + lock + ": " + opened.message;
    return false;
  }
  // Stored at once, so the destructor closes it after a failure below too.
  lock_fd_ = opened.fd;
  // Holder does not return -1, so the first failed try counts as a new holder, even an unknown one
  // (0).
  long announced = -1;
  auto since = clock.now();
  while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = {"cannot lock the simulated state: " + lock + ": " + std::strerror(errno), errno};
      return false;
    }
    const long holder = Holder(lock_fd_);
    if (holder != announced) {
      // Another holder: the runs before this one are moving, so the wait starts again.
      announced = holder;
      since = clock.now();
      if (notice)
        notice("waiting for " + Who(holder) + ", which holds " + lock + StoppedNote(holder));
    }
    // Tested after the notice, so a wait of 0 still names the holder before giving up. With 60 s,
    // a holder that takes over after 40 s gets its own full 60 s.
    if (clock.now() - since >= wait) {
      error_ = {"gave up waiting for the simulated state: " + Who(holder) + " has held " + lock +
                " for " + Seconds(wait) + StoppedNote(holder)};
      return false;
    }
    clock.sleep(std::chrono::milliseconds(20));
  }
  // Who holds it, for the runs that wait; a lock file that cannot take the
  // number (a full disk) still locks.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Written first and cut afterwards: "789\n" over "123456\n" leaves "789\n56\n" for a moment,
  // which Holder still reads as 789.
  if (::pwrite(lock_fd_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size())) {
    (void)!::ftruncate(lock_fd_, static_cast<off_t>(pid.size()));
  }
  return true;
}

SimStateFile::~SimStateFile() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // closing lets go of the lock
}

bool SimStateFile::Save(const sim::ChipState& state) {
  // A failed open and a failed commit end in the same message. A good save leaves error_ and
  // loaded_ as they were.
  ReplacementFile file(path_);
  if (!file.Error().Failed() && file.Commit(sim::FormatChipState(state))) return true;
  error_ = {"cannot save the simulated state to " + Quoted(path_) + ": " + file.Error().message,
            file.Error().error_number};
  return false;
}

}  // namespace qv
