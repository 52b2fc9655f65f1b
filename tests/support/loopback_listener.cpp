#include "support/loopback_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qv::test {

LoopbackListener::LoopbackListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: the system chooses
  socklen_t length = sizeof address;
  const char* failed =
      ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0   ? "bind 127.0.0.1:0"
      : ::listen(fd_, 1) != 0                                                   ? "listen"
      : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ? "getsockname"
                                                                                : nullptr;
  if (failed) {
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error(std::string(failed) + ": " + std::strerror(error));
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  ::close(fd_);
}

int LoopbackListener::Accept() const {
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace qv::test
