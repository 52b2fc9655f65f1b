#pragma once
// A TCP listener on 127.0.0.1 at a port the system chose, for a peer that a
// test or a benchmark plays itself (an echo, a server that goes away): no
// other address is ever listened on. Closed with the object.

#include <cstdint>
#include <string>

namespace qv::test {

class LoopbackListener {
 public:
  // Throws std::runtime_error naming the call that failed.
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The next connection (close-on-exec), -1 when accept fails.
  int Accept() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qv::test
