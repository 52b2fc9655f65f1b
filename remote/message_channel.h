#pragma once
// A client's way to a board server's messages: program messages out,
// response messages in, in order, each within a time limit. The raw socket
// and VXI-11 each give one; the board client above them cannot tell which.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Responses may carry the port operations of long actions.
inline constexpr std::size_t kResponseLimit = 80 * 1024 * 1024;

class MessageChannel {
 public:
  virtual ~MessageChannel() = default;
  // Sends one program message. Throws RemoteError (ConnectionLost when
  // the connection failed or the server took nothing in time).
  virtual void Send(std::string_view message, std::chrono::milliseconds timeout) = 0;
  // The next response message, without its newline.
  virtual std::string Receive(std::chrono::milliseconds timeout) = 0;
  std::string Query(std::string_view message, std::chrono::milliseconds timeout) {
    Send(message, timeout);
    return Receive(timeout);
  }
  // The server as the user named it: "bench-pc:5025".
  virtual const std::string& Server() const = 0;
};

}  // namespace qv
