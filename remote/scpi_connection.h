#pragma once
// A client's connection to a board server: program messages out, response
// messages in, each within a time limit, so that a server gone away is an
// error and never a hang. Plain sockets: no Qt, usable from every front end.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "remote/message_channel.h"
#include "remote/net_address.h"
#include "remote/remote_error.h"
#include "scpi/message_framer.h"

namespace qv {

class ScpiConnection : public MessageChannel {
 public:
  // Connects within `timeout`; throws RemoteError naming the server and why.
  ScpiConnection(const HostPort& where, std::chrono::milliseconds timeout);
  ~ScpiConnection() override;
  ScpiConnection(const ScpiConnection&) = delete;
  ScpiConnection& operator=(const ScpiConnection&) = delete;

  // Sends one program message and its newline.
  void Send(std::string_view message, std::chrono::milliseconds timeout) override;
  std::string Receive(std::chrono::milliseconds timeout) override;
  // "bench-pc:5025".
  const std::string& Server() const override { return server_; }

 private:
  // Closes with a reset, so that the server cancels what it has queued of
  // ours, and throws ConnectionLost.
  [[noreturn]] void Lost(ConnectionLost::Cause cause, const std::string& why);
  int fd_ = -1;
  std::string server_;
  scpi::MessageFramer framer_{kResponseLimit};
  std::vector<scpi::FramedMessage> ready_;
  std::size_t next_ = 0;
};

}  // namespace qv
