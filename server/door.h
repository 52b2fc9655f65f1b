#pragma once
// A door of the board server beside its raw socket: its sockets join the
// server's one poll() loop, and its clients hand their program messages to
// the server through UnitPath, where they run in turn with every other
// client's, behind the same secret, lock and limits.

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::server {

// The server's clock (ServerConfig::clock) gives its time points: every
// `now` a door is handed.
using DoorClock = std::chrono::steady_clock;

class Door {
 public:
  virtual ~Door() = default;
  // Appends the descriptors it waits on now.
  virtual void Watch(std::vector<pollfd>& fds) = 0;
  // Handles what poll() found on them (the entries Watch appended, in
  // order) and whatever is due by `now`.
  virtual void Serve(std::span<const pollfd> fds, DoorClock::time_point now) = 0;
  // When Serve must run again with nothing arriving (time_point::max()
  // when nothing is due).
  virtual DoorClock::time_point Deadline() const = 0;
  // The server's clock (a test's) moved: what the door's own threads time
  // has been looked at when this returns. From another thread than the loop's.
  virtual void TimeMoved() {}
  // The server stops: close everything.
  virtual void Close() = 0;
};

// Where a door's clients go: the server's clients without a socket.
class UnitPath {
 public:
  virtual ~UnitPath() = default;
  struct Hooks {
    std::function<void(std::string response)> deliver;    // a response message, newline and all
    std::function<void(const std::string& why)> dropped;  // the server closed the client
    // When set, told in place of `deliver` of every message as it ends, in
    // order: its number among the client's messages (from 1), its response
    // ("" when nothing answered) and whether it was cancelled (its
    // response then holds what its units before the cancel answered).
    std::function<void(std::uint64_t message, std::string response, bool cancelled)> ended;
    // Told on the board's thread after each unit of a message of more than
    // one unit that ran to its end (not after one that failed): the
    // message's number, the units that have run, all its units. Kept until
    // the server has ended the client's last job.
    std::function<void(std::uint64_t message, std::size_t done, std::size_t total)> progress;
    // The door has checked the server's secret itself.
    bool authenticated = false;
  };
  // A new client; nullopt when the server has as many as it takes (logged).
  virtual std::optional<std::uint64_t> Open(const std::string& peer, Hooks hooks) = 0;
  // The door is done with it (its lock goes with it): what it sent and
  // was not run yet is cancelled.
  virtual void Close(std::uint64_t id, const std::string& why) = 0;
  // The door is done with it, but what it sent was accepted: those
  // messages still run (their answers are dropped), then it closes with
  // `why`, as a socket client that sent its last byte does. Its hooks are
  // not called again, `progress` aside.
  virtual void Finish(std::uint64_t id, const std::string& why) = 0;
  // The next bytes of its input stream; `end` ends a message there.
  virtual void Send(std::uint64_t id, std::string_view bytes, bool end) = 0;
  // Drops its queued messages, its unfinished input and the answers of
  // what it sent before, a running message's as it ends (a device clear).
  virtual void Clear(std::uint64_t id) = 0;
  // Hands the door the answers it has ready now (through its deliver hook),
  // so that a call waiting for one is answered in this round, not the next.
  virtual void Collect(std::uint64_t id) = 0;
  // Whether it has given the server's secret (always, when there is none).
  virtual bool Authenticated(std::uint64_t id) const = 0;
  // Whether what it sent is still queued or running on the board.
  virtual bool Busy(std::uint64_t id) const = 0;
  // Whether what it sent and has not yet run comes to a program message's
  // worth: the door takes no more from it until the board has caught up,
  // as the raw socket stops reading such a client.
  virtual bool Full(std::uint64_t id) const = 0;
  // Its status byte; `message_available` from what the door holds unread.
  virtual std::uint8_t StatusByte(std::uint64_t id, bool message_available) = 0;
  // Answers it left unread were dropped by the door (-410).
  virtual void Interrupted(std::uint64_t id) = 0;
  // A new message is about to end: the answers of its messages before,
  // ended and not yet collected or still queued or running, are dropped
  // as they come, with -410 once unless `told` (the door said Interrupted
  // for this message already). Those messages still run.
  virtual void Supersede(std::uint64_t id, bool told) = 0;
  // The server's one lock: take it (whether it holds it now), give it up
  // (whether it held it), and whether another client holds it.
  virtual bool Lock(std::uint64_t id) = 0;
  virtual bool Unlock(std::uint64_t id) = 0;
  virtual bool LockedByOther(std::uint64_t id) const = 0;
  // A line for the log with the client's address.
  virtual void Log(std::uint64_t id, const std::string& text) = 0;
};

}  // namespace qv::server
