#pragma once
// The web pages' door on the server's loop: each open WebSocket is one
// client of the board (UnitPath), in turn with every other door's, behind
// the same secret, lock and limits. The pages' thread hands it what its
// sockets asked for; the door hands back, through WebPages, what became of
// it. The door never waits for the pages' thread nor it for the board.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/door.h"

namespace qv::server {

// The pages' side. Every call comes from the server's loop, but Progress,
// which comes from the board's thread; each must only hand on.
class WebPages {
 public:
  virtual ~WebPages() = default;
  // The socket's client, or nullopt and why the server took none.
  virtual void Opened(std::uint64_t socket, std::optional<std::uint64_t> client,
                      const std::string& why) = 0;
  // A program message ended: its response without the newline.
  virtual void Reply(std::uint64_t socket, std::int64_t id, std::string response,
                     bool cancelled) = 0;
  virtual void Progress(std::uint64_t socket, std::int64_t id, std::size_t done,
                        std::size_t total) = 0;
  // The server closed the socket's client.
  virtual void Dropped(std::uint64_t socket, const std::string& why) = 0;
};

class WebDoor : public Door {
 public:
  explicit WebDoor(UnitPath& path, WebPages& pages);
  ~WebDoor() override;

  // From the pages' thread, each in the order given.
  void Open(std::uint64_t socket, std::string peer, bool authenticated);
  // One program message (checked with OneMessage), answered by Reply.
  void Run(std::uint64_t socket, std::int64_t id, std::string message);
  // Its queued units end unrun (each answered as cancelled); a running unit ends whole.
  void Cancel(std::uint64_t socket);
  // The socket closed: its queued units go with it.
  void Gone(std::uint64_t socket);

  void Watch(std::vector<pollfd>& fds) override;
  void Serve(std::span<const pollfd> fds, DoorClock::time_point now) override;
  DoorClock::time_point Deadline() const override;
  void Close() override;

 private:
  struct Page;
  struct Request {
    enum class Kind { Open, Run, Cancel, Gone } kind;
    std::uint64_t socket;
    std::int64_t id = 0;
    std::string text;  // the peer, or the message
    bool authenticated = false;
  };
  void Ask(Request request);
  void Handle(Request& request);

  UnitPath& path_;
  WebPages& pages_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Request> asked_;                                      // under mutex_
  std::map<std::uint64_t, std::shared_ptr<Page>> pages_by_socket_;  // the loop's
};

// Empty when `text` is exactly one program message of at most `limit`
// bytes (a newline inside a block is the block's), else why not.
std::string OneMessage(std::string_view text, std::size_t limit);

}  // namespace qv::server
