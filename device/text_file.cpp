/*
 * Reads a file or standard input into memory up to a cap, and quotes lines for messages.
 * ReadTextFile checks the type by name, opens the file, checks the open descriptor again and only
 * then lets ReadAll loop on the read call. Failures come back in TextRead as a message, with an
 * error number where there is one.
 */
#include "device/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv {
namespace {

const char* Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  return "it is not a regular file";
}

// Reads to the end or to cap + 1 bytes; false with the message on a read error.
bool ReadAll(int fd, std::size_t cap, TextRead& read, ReadCall call) {
  char buffer[8192];
  while (read.content.size() <= cap) {
    // Asks for up to one byte past the cap to tell full from too long: with a cap of 100, a
    // 100-byte file ends at n == 0, while a 101st byte ends the loop and marks it truncated.
    const std::size_t want = std::min(sizeof buffer, cap + 1 - read.content.size());
    const long n = call(fd, buffer, want);
    if (n < 0) {
      // A signal interrupted the call before it read anything, so it is simply repeated.
      if (errno == EINTR) continue;
      read.error_number = errno;
      read.message = std::string("reading it failed after ") + std::to_string(read.content.size()) +
                     " bytes (" + std::strerror(errno) + ")";
      return false;
    }
    if (n == 0) return true;
    read.content.append(buffer, static_cast<std::size_t>(n));
  }
  read.truncated = true;
  read.content.resize(cap);
  return true;
}

}  // namespace

long SystemRead(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

TextRead ReadTextFile(const std::filesystem::path& path, std::size_t cap, ReadCall call) {
  TextRead read;
  // Standard input may be a pipe or terminal, so it skips the regular-file checks, and it is left
  // open.
  if (path == "-") {
    read.ok = ReadAll(STDIN_FILENO, cap, read, call);
    return read;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    read.error_number = errno;
    read.message = std::strerror(errno);
    return read;
  }
  if (!S_ISREG(st.st_mode)) {
    read.error_number = S_ISDIR(st.st_mode) ? EISDIR : 0;
    read.message = Kind(st.st_mode);
    return read;
  }
  // O_NONBLOCK: should the name be swapped for a pipe after the check, the
  // open does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    read.error_number = errno;
    read.message = std::strerror(errno);
    return read;
  }
  // Looks at the opened file, not the name, so a swap since the first check is caught before any
  // byte is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    read.message = "it is not a regular file";
    ::close(fd);
    return read;
  }
  read.ok = ReadAll(fd, cap, read, call);
  ::close(fd);
  return read;
}

std::string QuotedLine(std::string_view line, std::size_t keep) {
  std::string text;
  std::size_t shown = 0;
  for (const char c : line) {
    // Counts characters of the line, not of the output: an escape adds four characters but counts
    // once. A line of exactly `keep` characters gets no dots.
    if (shown == keep) {
      text += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
    ++shown;
  }
  return "\"" + text + "\"";
}

}  // namespace qv
