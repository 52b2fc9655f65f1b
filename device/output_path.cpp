#include "device/output_path.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one name

// The standard stream whose open file `path` names, or -1.
int StreamOf(const fs::path& path) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return -1;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open {};
    if (::fstat(fd, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino)
      return fd;
  }
  return -1;
}

// The kernel's rule for a link in a sticky folder that everyone may write.
std::string SharedFolderRefusal(const fs::path& folder, const struct stat& link) {
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return {};
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (!shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid) return {};
  return "it is a symbolic link of another user (uid " + std::to_string(link.st_uid) +
         ") in the shared folder \"" + folder.string() +
         "\", and such a link is not followed: remove it or write under another name";
}

bool OnProc(const fs::path& folder) {
  struct statfs fs_info {};
  return ::statfs(folder.c_str(), &fs_info) == 0 && fs_info.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

// Without a handler of the process's own, a write beyond the file-size
// limit would end the process; ignored, the write fails with EFBIG and is
// reported as any failed write is.
std::string OutputPlace(const std::string& path) {
  const OutputPath out = ResolveOutputPath(path);
  if (out.stream >= 0) return "/dev/fd/" + std::to_string(out.stream);
  std::error_code ec;
  const fs::path absolute = fs::absolute(out.file.empty() ? fs::path(path) : out.file, ec);
  return (ec ? out.file : absolute).lexically_normal().string();
}

void IgnoreFileSizeSignal() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
      (current.sa_flags & SA_SIGINFO)) {
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

OutputPath ResolveOutputPath(const fs::path& path) {
  IgnoreFileSizeSignal();
  OutputPath out;
  if (path.empty()) {
    out.message = "no file name given";
    return out;
  }
  if ((out.stream = StreamOf(path)) >= 0) {
    out.file = path;
    return out;
  }
  if (!path.has_filename() && path != path.root_path()) {
    out.message = "the name ends in /, so it names a folder";
    return out;
  }
  // Walk the name one part at a time; `done` never holds a link, so ".."
  // may be taken off it by name.
  std::deque<fs::path> rest(path.begin(), path.end());
  fs::path done;
  if (path.is_absolute()) {
    done = "/";
    rest.pop_front();
  }
  for (int links = 0; !rest.empty();) {
    const fs::path part = rest.front();
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (done.empty() || done.filename() == "..") {
        done /= "..";
      } else if (done != "/") {
        done = done.parent_path();
      }
      continue;
    }
    const fs::path next = done / part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      // A part that does not exist yet ends the walk: the rest is made or
      // refused by the open that follows.
      done = next;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (++links > kMaxLinks) {
      out.message = "too many levels of symbolic links";
      out.error_number = ELOOP;
      return out;
    }
    const fs::path folder = done.empty() ? fs::path(".") : done;
    if (std::string refusal = SharedFolderRefusal(folder, st); !refusal.empty()) {
      out.message = std::move(refusal);
      return out;
    }
    if (OnProc(folder)) {
      // /proc/self/fd/N names an open file, not a path: the kernel follows it.
      done = next;
      out.follow_last = true;
      break;
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) {
      out.message = ec.message();
      out.error_number = ec.value();
      return out;
    }
    if (target.is_absolute()) done = "/";
    std::vector<fs::path> parts(target.begin(), target.end());
    if (target.is_absolute()) parts.erase(parts.begin());
    rest.insert(rest.begin(), parts.begin(), parts.end());
  }
  for (const auto& part : rest) done /= part;
  out.file = done.empty() ? fs::path(".") : done;
  return out;
}

OpenedOutput OpenOutput(const OutputPath& target, int flags) {
  OpenedOutput opened;
  const auto failed = [&](std::string message) {
    opened.error_number = errno;
    opened.message = std::move(message);
    return opened;
  };
  if (target.stream >= 0) {
    opened.fd = ::fcntl(target.stream, F_DUPFD_CLOEXEC, 0);
    if (opened.fd < 0) return failed(std::strerror(errno));
    return opened;
  }
  const int access = (flags & O_ACCMODE) == O_RDWR ? O_RDWR : O_WRONLY;
  // O_NONBLOCK: a FIFO without a reader is refused at once instead of
  // waiting for one; writes block again afterwards.
  int open_flags = access | (flags & O_TRUNC) | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  if (!target.follow_last) open_flags |= O_NOFOLLOW;
  opened.fd = ::open(target.file.c_str(), open_flags, 0666);
  if (opened.fd < 0) {
    return failed(errno == ELOOP && !target.follow_last
                      ? "it became a symbolic link while it was opened"
                      : std::strerror(errno));
  }
  const int status = ::fcntl(opened.fd, F_GETFL);
  if (status >= 0) ::fcntl(opened.fd, F_SETFL, status & ~O_NONBLOCK);
  return opened;
}

OutputStream OpenOutputStream(const fs::path& path) {
  OutputStream stream;
  const OutputPath target = ResolveOutputPath(path);
  if (target.Failed()) {
    static_cast<Failure&>(stream) = target;
    return stream;
  }
  const OpenedOutput opened = OpenOutput(target, O_TRUNC);
  if (opened.Failed()) {
    static_cast<Failure&>(stream) = opened;
    return stream;
  }
  stream.file = ::fdopen(opened.fd, "w");
  if (!stream.file) {
    stream.error_number = errno;
    stream.message = std::strerror(errno);
    ::close(opened.fd);
  }
  return stream;
}

bool WriteFully(int fd, const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string WriteErrorText(int number) {
  std::string text = std::strerror(number);
  if (number == EFBIG) text += " (beyond the file-size limit, ulimit -f)";
  return text;
}

Failure WriteFailure(const std::string& step) {
  const int number = errno;
  return {step + " failed: " + WriteErrorText(number), number};
}

}  // namespace qv
