#include "device/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

ReplacementFile::ReplacementFile(const std::filesystem::path& target) : target_(target) {
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) {
    error_ = "cannot create a file in \"" + dir.string() + "\": " + std::strerror(errno);
    return;
  }
  temp_ = pattern;
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacementFile::Commit(const std::string& content) {
  if (fd_ < 0) return false;
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("writing");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd_, TargetMode()) != 0) return Fail("setting the file's mode");
  if (::fsync(fd_) != 0) return Fail("flushing");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail("closing");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("replacing the file");
  temp_.clear();
  return true;
}

bool ReplacementFile::Fail(const char* step) {
  error_ = std::string(step) + " failed: " + std::strerror(errno);
  return false;
}

// An existing file keeps its mode; a new one gets what the umask allows.
unsigned ReplacementFile::TargetMode() const {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace qv
