#include "session/sim_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/atomic_file.h"
#include "device/text_file.h"
#include "sim/chip_state_text.h"

namespace qv {

SimStateFile::SimStateFile(std::string path) : path_(std::move(path)) {
  const std::string lock = path_ + ".lock";
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd_ < 0) {
    error_ = "cannot lock the simulated state: " + lock + ": " + std::strerror(errno);
    return;
  }
  while (::flock(lock_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = "cannot lock the simulated state: " + lock + ": " + std::strerror(errno);
      return;
    }
  }
  if (::access(path_.c_str(), F_OK) != 0) return;  // a first run starts at power-on
  const TextRead read = ReadTextFile(path_, 4096);
  if (!read.ok || read.truncated) {
    error_ = "cannot read the simulated state " + Quoted(path_) + ": " +
             (read.ok ? std::string("it is too large") : read.problem);
    return;
  }
  std::string problem;
  loaded_ = sim::ParseChipState(read.content, problem);
  if (!loaded_) error_ = "cannot read the simulated state " + Quoted(path_) + ": " + problem;
}

SimStateFile::~SimStateFile() {
  if (lock_fd_ >= 0) ::close(lock_fd_);  // closing lets go of the lock
}

bool SimStateFile::Save(const sim::ChipState& state) {
  ReplacementFile file(path_);
  if (file.Error().empty() && file.Commit(sim::FormatChipState(state))) return true;
  error_ = "cannot save the simulated state to " + Quoted(path_) + ": " + file.Error();
  return false;
}

}  // namespace qv
