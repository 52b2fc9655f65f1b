#include "remote/tcp_connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

std::string Seconds(std::chrono::milliseconds d) {
  return d.count() % 1000 ? std::to_string(d.count()) + " ms"
                          : std::to_string(d.count() / 1000) + " s";
}

int ConnectTcp(const sockaddr* address, socklen_t length,
               std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds timeout,
               std::string& error) {
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int rc = ::connect(fd, address, length);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    rc = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
    int so_error = 0;
    socklen_t size = sizeof so_error;
    if (rc == 0) {
      so_error = ETIMEDOUT;
    } else {
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size);
    }
    rc = so_error ? -1 : 0;
    errno = so_error;
  }
  if (rc != 0) {
    error = errno == ETIMEDOUT ? "no answer within " + Seconds(timeout) : std::strerror(errno);
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  return fd;
}

}  // namespace qv
