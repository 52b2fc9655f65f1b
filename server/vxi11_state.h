#pragma once
// What the VXI-11 door keeps of its connections and links, and the core
// channel's codes: shared by the door's sockets and its procedures.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "server/rpc_message.h"
#include "server/rpc_record.h"
#include "server/vxi11_door.h"
#include "vxi11.h"  // made by rpcgen

namespace qv::server::vxi11 {

// The error codes of the core channel.
enum : long {
  kNoError = 0,
  kSyntaxError = 1,
  kDeviceNotAccessible = 3,
  kInvalidLink = 4,
  kParameterError = 5,
  kChannelNotEstablished = 6,
  kNotSupported = 8,
  kOutOfResources = 9,
  kLocked = 11,
  kNoLockHeld = 12,
  kIoTimeout = 15,
  kAbort = 23,
};
// Flags and the reasons a read ends.
constexpr long kWaitLock = 1, kEnd = 8, kTermCharSet = 128;
constexpr long kRequestCount = 1, kTermChar = 2, kReasonEnd = 4;

using rpc::Routine;

// Arguments decoded by rpcgen's routine, freed with it.
template <typename T>
struct Decoded {
  explicit Decoded(bool_t (*r)(XDR*, T*)) : routine(Routine(r)) {}
  ~Decoded() { xdr_free(routine, reinterpret_cast<char*>(&value)); }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  bool From(const rpc::Call& call) { return rpc::Arguments(call, routine, &value); }
  T value{};
  xdrproc_t routine;
};

inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

inline DoorClock::time_point After(DoorClock::time_point from, unsigned long ms) {
  // A timeout of days is as good as forever; it must not overflow.
  return from + std::chrono::milliseconds(std::min<unsigned long>(ms, 86400000ul));
}

std::string ErrorReply(std::uint32_t xid, long error);
// The reply to `call` that carries only `error`, in its procedure's result type.
std::string ErrorFor(const rpc::Call& call, long error);

}  // namespace qv::server::vxi11

namespace qv::server {

// A call that cannot be answered yet: a read with no response yet, a lock
// another client holds.
struct Vxi11Door::Waiting {
  rpc::Call call;
  std::int32_t lid = 0;
  DoorClock::time_point started, until;
  long timeout_error = 0;  // its reply when `until` comes first
};

struct Vxi11Door::Connection {
  Connection(int fd, Channel channel, std::string peer, std::size_t limit)
      : fd(fd),
        channel(channel),
        peer(std::move(peer)),
        source(this->peer.substr(0, this->peer.rfind(':'))),
        records(limit) {}
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  Channel channel;
  std::string peer;
  std::string source;  // the peer's address without its port
  // Once it has had a link with the secret it keeps its place, links or not.
  mutable bool trusted = false;
  rpc::RecordReader records;
  std::deque<rpc::Call> calls;  // decoded, waiting their turn
  std::optional<Waiting> waiting;
  std::string output;
  bool closed = false;
  bool peer_done = false;
  DoorClock::time_point connected, last_input;
};

struct Vxi11Door::Link {
  std::uint64_t client = 0;
  Connection* connection = nullptr;
  std::deque<std::string> responses;  // whole response messages not yet read
  std::size_t front_read = 0;         // bytes of the front one already read
};

}  // namespace qv::server
