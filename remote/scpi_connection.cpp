#include "remote/scpi_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/remote_error.h"
#include "remote/tcp_connect.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

int Remaining(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

ScpiConnection::ScpiConnection(const HostPort& where, std::chrono::milliseconds timeout)
    : server_((where.host.find(':') != std::string::npos ? "[" + where.host + "]" : where.host) +
              ":" + std::to_string(where.port)) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  if (const int rc = ::getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    throw RemoteError("server " + server_ + ": " + ::gai_strerror(rc));
  }
  const auto deadline = Clock::now() + timeout;
  std::string error = "no address";
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next)
    fd_ = ConnectTcp(a->ai_addr, a->ai_addrlen, deadline, timeout, error);
  ::freeaddrinfo(found);
  if (fd_ < 0) throw RemoteError("cannot reach the board server " + server_ + ": " + error);
}

ScpiConnection::~ScpiConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void ScpiConnection::Lost(ConnectionLost::Cause cause, const std::string& why) {
  if (fd_ >= 0) {
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
  }
  fd_ = -1;
  throw ConnectionLost(cause, why,
                       "the connection to the board server " + server_ + " was lost: " + why);
}

void ScpiConnection::Send(std::string_view message, std::chrono::milliseconds timeout) {
  if (fd_ < 0) throw RemoteError("the connection to the board server " + server_ + " is closed");
  std::string line(message);
  line += '\n';
  const auto deadline = Clock::now() + timeout;
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      Lost(ConnectionLost::Cause::Failed, std::strerror(errno));
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, Remaining(deadline)) == 0)
      Lost(ConnectionLost::Cause::Silent, "it took nothing for " + Seconds(timeout));
  }
}

std::string ScpiConnection::Receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (next_ >= ready_.size()) {
    ready_.clear();
    next_ = 0;
    if (fd_ < 0) throw RemoteError("the connection to the board server " + server_ + " is closed");
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, Remaining(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) Lost(ConnectionLost::Cause::Silent, "no answer within " + Seconds(timeout));
    char buffer[64 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) Lost(ConnectionLost::Cause::Failed, std::strerror(errno));
    if (n == 0) Lost(ConnectionLost::Cause::Closed, "the server closed it");
    framer_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), ready_);
  }
  scpi::FramedMessage& message = ready_[next_++];
  if (message.overrun) {
    Lost(ConnectionLost::Cause::Failed,
         "an answer longer than " + std::to_string(kResponseLimit) + " bytes");
  }
  return std::move(message.text);
}

}  // namespace qv
