#include "device/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "device/output_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The temporary file a save has open, for the signal handlers. Saves on
// other threads at the same time (two boards of a script) share the
// handlers: the first installs them, the last restores what was there; a
// signal removes the temporary file of the save that installed them.
// Only a signal that would end the process gets the handler: one the
// process ignores stays ignored (nohup, a script's background job), and one
// it handles itself (Python's Ctrl-C) is left to its handler, so that the
// save goes on in both cases.
char pending_temp[PATH_MAX + 1];
struct sigaction previous[3];
bool handled[3];  // the handler is installed for kSignals[i]
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
std::mutex guard_mutex;
int guards = 0;

void RemoveTempAndDie(int signal) {
  if (pending_temp[0]) ::unlink(pending_temp);
  for (int i = 0; i < 3; ++i) {
    if (kSignals[i] == signal) ::sigaction(signal, &previous[i], nullptr);
  }
  ::raise(signal);
}

// True when this save installed the handlers.
bool Guard(const std::string& temp) {
  std::lock_guard lock(guard_mutex);
  if (guards++ > 0 || temp.size() > PATH_MAX) return false;
  std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveTempAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    handled[i] = ::sigaction(kSignals[i], nullptr, &previous[i]) == 0 &&
                 previous[i].sa_handler == SIG_DFL && !(previous[i].sa_flags & SA_SIGINFO);
    if (handled[i]) ::sigaction(kSignals[i], &action, nullptr);
  }
  return true;
}

void Unguard(bool installed) {
  std::lock_guard lock(guard_mutex);
  if (installed) pending_temp[0] = '\0';
  if (--guards > 0) return;
  for (int i = 0; i < 3; ++i) {
    if (handled[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
    handled[i] = false;
  }
  pending_temp[0] = '\0';
}

const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  return nullptr;
}

// ".NAME." for the temporaries of `target`: within the name limit with room
// for any process number and the six random characters.
std::string TempStem(const fs::path& target) {
  std::string name = target.filename().string();
  const std::size_t room = NAME_MAX - (1 + 1 + 10 + 1 + 6);
  if (name.size() > room) name.resize(room);
  return "." + name + ".";
}

// Temporaries (".NAME.PID.XXXXXX") of earlier saves to this name whose
// process is gone.
void RemoveStale(const fs::path& dir, const fs::path& target) {
  const std::string stem = TempStem(target);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() < stem.size() + 8 || file.rfind(stem, 0) != 0 || file[file.size() - 7] != '.')
      continue;
    const std::string pid = file.substr(stem.size(), file.size() - 7 - stem.size());
    if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH)
      ::unlink(entry.path().c_str());
  }
}

}  // namespace

std::string Quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

ReplacementFile::ReplacementFile(const fs::path& target, unsigned new_file_mode) {
  if (target == "-") {
    stream_ = STDOUT_FILENO;
    return;
  }
  const OutputPath resolved = ResolveOutputPath(target);
  if (resolved.Failed()) {
    error_ = {Quoted(target) + ": " + resolved.message, resolved.error_number};
    return;
  }
  if (resolved.stream >= 0) {
    // What standard output already writes to: written through it, in place.
    stream_ = resolved.stream;
    return;
  }
  target_ = resolved.file;
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    exists_ = true;
    if (const char* kind = NotAFile(st.st_mode)) {
      error_ = {Quoted(target) + ": " + kind + "; save to a regular file",
                S_ISDIR(st.st_mode) ? EISDIR : 0};
      return;
    }
    const bool writable =
        ::geteuid() == 0 ? (st.st_mode & 0222) != 0 : ::access(target_.c_str(), W_OK) == 0;
    if (!writable) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      error_ = {Quoted(target) + " is read-only (mode " + mode +
                    "): make it writable (chmod u+w) or save under another name",
                EACCES};
      return;
    }
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    // A new file would break the other hard links, or give another user's
    // file to us: write this one in place instead.
    // /proc/self/fd/N names an open file, not a place for a new one.
    in_place_ =
        st.st_nlink > 1 || (st.st_uid != ::geteuid() && ::geteuid() != 0) || resolved.follow_last;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    const int number = errno;
    error_ = {Quoted(target) + ": " + std::strerror(number), number};
    return;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = (new_file_mode & 0777) & ~mask;
  }
  const auto dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  if (in_place_) {
    fd_ = ::open(target_.c_str(),
                 O_WRONLY | O_CLOEXEC | O_NONBLOCK | (resolved.follow_last ? 0 : O_NOFOLLOW));
    if (fd_ < 0) {
      const int number = errno;
      error_ = {Quoted(target) + ": " + std::strerror(number), number};
    }
    return;
  }
  RemoveStale(dir, target_);
  std::string pattern =
      (dir / (TempStem(target_) + std::to_string(::getpid()) + ".XXXXXX")).string();
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) {
    const int number = errno;
    error_ = {"cannot create a file in \"" + dir.string() + "\": " + std::strerror(number), number};
    return;
  }
  temp_ = pattern;
  guarded_ = true;
  installed_ = Guard(temp_);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (guarded_) Unguard(installed_);
}

bool ReplacementFile::WriteAll(int fd, const std::string& content) {
  return WriteFully(fd, content.data(), content.size()) || Fail("writing");
}

bool ReplacementFile::Commit(const std::string& content) {
  if (stream_ >= 0) {
    // After what the program has printed so far; a pipe or a terminal
    // cannot be flushed further than that.
    std::fflush(stream_ == STDOUT_FILENO ? stdout : stderr);
    if (!WriteAll(stream_, content)) return false;
    if (::fsync(stream_) != 0 && errno != EINVAL && errno != EROFS) return Fail("flushing");
    stream_ = -1;
    return true;
  }
  if (fd_ < 0) return false;
  if (in_place_) {
    // The whole content is ready: only now is the old one given up.
    if (::ftruncate(fd_, 0) != 0) return Fail("emptying the file");
    if (!WriteAll(fd_, content)) return false;
    if (::fsync(fd_) != 0) return Fail("flushing");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail("closing");
    return true;
  }
  if (!WriteAll(fd_, content)) return false;
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return Fail("setting the file's mode");
  if (exists_ && ::geteuid() == 0 && ::fchown(fd_, uid_, gid_) != 0)
    return Fail("keeping the file's owner");
  if (::fsync(fd_) != 0) return Fail("flushing");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail("closing");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("replacing the file");
  temp_.clear();
  Unguard(installed_);
  guarded_ = false;
  return true;
}

bool ReplacementFile::Fail(const char* step) {
  error_ = WriteFailure(step);
  return false;
}

}  // namespace qv
