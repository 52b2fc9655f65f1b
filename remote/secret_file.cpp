#include "remote/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv {
namespace {

// `text` as one shell word, for a command the user may paste.
std::string ShellWord(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_./-+=:@") == std::string::npos)
    return text;
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

}  // namespace

SecretFile ReadSecretFile(const std::string& path) {
  SecretFile result;
  const std::string name = "secret file " + path;
  auto failed = [&] {  // a call that set errno
    const int number = errno;
    static_cast<Failure&>(result) = {name + ": " + std::strerror(number), number};
  };
  auto refuse = [&](const std::string& why) {
    static_cast<Failure&>(result) = BadInput(name + ": " + why);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    failed();
    return result;
  }
  struct stat st {};
  std::string content;
  if (::fstat(fd, &st) != 0) {
    failed();
  } else if (!S_ISREG(st.st_mode)) {
    refuse("not a regular file");
  } else if (st.st_uid != ::geteuid()) {
    refuse("belongs to another user; it must be yours, readable by you only");
  } else if (st.st_mode & 077) {
    refuse("others may read or write it (mode " + Octal(st.st_mode) + "): chmod 600 " + path);
  } else {
    char buffer[kSecretLimit + 2];
    std::size_t size = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed();
        break;
      }
      if (n == 0 || (size += static_cast<std::size_t>(n)) == sizeof buffer) break;
    }
    if (!result.Failed()) {
      content.assign(buffer, size);
      if (!content.empty() && content.back() == '\n') content.pop_back();
      if (!content.empty() && content.back() == '\r') content.pop_back();
      if (size == sizeof buffer || content.size() > kSecretLimit) {
        refuse("longer than " + std::to_string(kSecretLimit) + " bytes");
      } else if (content.empty()) {
        refuse("empty; put the secret in it (one line)");
      } else if (content.find('\n') != std::string::npos) {
        refuse("more than one line");
      } else if (content.size() < kSecretMinimum) {
        refuse("shorter than " + std::to_string(kSecretMinimum) +
               " bytes; make a new one with: (umask 077; head -c 24 /dev/urandom | base64 > " +
               ShellWord(path) + ")");
      }
    }
    std::memset(buffer, 0, sizeof buffer);
  }
  ::close(fd);
  if (!result.Failed()) result.secret = std::move(content);
  return result;
}

bool SameSecret(std::string_view given, std::string_view secret) {
  // Every byte of the secret is compared whatever came before; a guess of
  // another length fails after the same work.
  volatile unsigned char diff = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff = static_cast<unsigned char>(diff | (g ^ static_cast<unsigned char>(secret[i])));
  }
  return diff == 0;
}

}  // namespace qv
