#pragma once
// A client's connection to a board server's VXI-11 door (TCPIP::HOST::INSTR):
// the portmapper on port 111 names the core channel's port, create_link
// opens the device, device_write and device_read carry the messages.
//
// It keeps the raw socket's order: a message may follow one whose answer
// is not read yet. VXI-11 drops unread answers when a new message comes
// (488.2's interrupted query), so before it writes again it asks the status
// byte, once the messages before have run, whether an answer waits (MAV),
// and reads it ahead.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "remote/message_channel.h"
#include "remote/net_address.h"
#include "remote/remote_error.h"

namespace qv {

class Vxi11Connection : public MessageChannel {
 public:
  // Asks the portmapper at `host` (its port is the portmapper's), connects
  // and opens `device` within `timeout`; throws RemoteError naming the
  // server and why.
  Vxi11Connection(const HostPort& host, const std::string& device,
                  std::chrono::milliseconds timeout);
  ~Vxi11Connection() override;  // destroy_link, then the connection closes
  Vxi11Connection(const Vxi11Connection&) = delete;
  Vxi11Connection& operator=(const Vxi11Connection&) = delete;

  void Send(std::string_view message, std::chrono::milliseconds timeout) override;
  std::string Receive(std::chrono::milliseconds timeout) override;
  // "TCPIP::bench-pc::inst0::INSTR".
  const std::string& Server() const override { return server_; }

  struct Rpc;  // libtirpc's client, kept out of this header

 private:
  std::string ReadMessage(std::chrono::milliseconds timeout);
  [[noreturn]] void Lost(ConnectionLost::Cause cause, const std::string& why);

  std::string server_;
  std::unique_ptr<Rpc> rpc_;
  long link_ = 0;
  std::size_t max_write_ = 1024;
  bool unread_ = false;  // a message was written whose answer (if any) is not read
  std::deque<std::string> read_ahead_;
};

}  // namespace qv
