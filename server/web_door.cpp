/*
 * Joins web page sockets to the server's clients through a queue. Open, Run, Cancel and Gone only
 * add a request under a lock and write a byte to a pipe; the poll loop wakes, and Serve takes the
 * whole batch and handles it in order. Results come back through hooks set when a client opens,
 * which turn the server's message numbers into the page's own ids. pages_by_socket_ has no lock,
 * so it belongs to the loop's thread. OneMessage stands apart and checks that a text holds exactly
 * one program message.
 */
#include "server/web_door.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "scpi/message_framer.h"

namespace qv::server {

// A socket as the loop knows it. `ids` is shared with the board's thread,
// which reports progress by message number.
struct WebDoor::Page {
  std::optional<std::uint64_t> client;
  std::uint64_t sent = 0;  // messages handed to the server, numbered as it numbers them
  std::mutex mutex;
  std::map<std::uint64_t, std::int64_t> ids;  // message number -> the page's id
  // Returns -1 for a number it does not know. Progress keeps the entry because more reports may
  // follow; the end of a message forgets it, so the map does not grow.
  std::int64_t IdOf(std::uint64_t message, bool forget) {
    std::lock_guard hold(mutex);
    const auto found = ids.find(message);
    if (found == ids.end()) return -1;
    const std::int64_t id = found->second;
    if (forget) ids.erase(found);
    return id;
  }
};

WebDoor::WebDoor(UnitPath& path, WebPages& pages) : path_(path), pages_(pages) {
  // Without a pipe both ends are -1: poll ignores the entry and the writes in Ask fail, but
  // requests still queue and the next Serve takes them.
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

WebDoor::~WebDoor() {
  Close();
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void WebDoor::Open(std::uint64_t socket, std::string peer, bool authenticated) {
  Ask({Request::Kind::Open, socket, 0, std::move(peer), authenticated});
}

void WebDoor::Run(std::uint64_t socket, std::int64_t id, std::string message) {
  Ask({Request::Kind::Run, socket, id, std::move(message), false});
}

void WebDoor::Cancel(std::uint64_t socket) {
  Ask({Request::Kind::Cancel, socket, 0, {}, false});
}

void WebDoor::Gone(std::uint64_t socket) {
  Ask({Request::Kind::Gone, socket, 0, {}, false});
}

// The request is queued before the byte is written. The other way round, the loop could wake, find
// the queue empty and sleep again with the request left behind.
void WebDoor::Ask(Request request) {
  {
    std::lock_guard hold(mutex_);
    asked_.push_back(std::move(request));
  }
  const char byte = 1;
  // The result can be ignored: if the pipe is full, unread bytes are already there to wake the
  // loop.
  [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
}

void WebDoor::Watch(std::vector<pollfd>& fds) {
  fds.push_back({wake_[0], POLLIN, 0});
}

DoorClock::time_point WebDoor::Deadline() const {
  return DoorClock::time_point::max();
}

void WebDoor::Serve(std::span<const pollfd> fds, DoorClock::time_point) {
  if (!fds.empty() && (fds[0].revents & POLLIN)) {
    char drain[64];
    // Emptied before the queue is taken, so a request that arrives in between leaves a fresh byte
    // and gets another round.
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  std::vector<Request> asked;
  {
    std::lock_guard hold(mutex_);
    // Swapping keeps the lock short, and callers can queue more while the batch is handled.
    asked.swap(asked_);
  }
  for (auto& r : asked) Handle(r);
}

void WebDoor::Handle(Request& r) {
  const auto found = pages_by_socket_.find(r.socket);
  if (r.kind == Request::Kind::Open) {
    if (found != pages_by_socket_.end()) return;
    auto page = std::make_shared<Page>();
    UnitPath::Hooks hooks;
    const std::uint64_t socket = r.socket;
    // The hook holds its own reference to the page, so ids can still be looked up after the socket
    // has left the map.
    hooks.ended = [this, socket, page](std::uint64_t message, std::string response,
                                       bool cancelled) {
      // Removes one line end at most; newlines inside the response stay.
      if (!response.empty() && response.back() == '\n') response.pop_back();
      pages_.Reply(socket, page->IdOf(message, true), std::move(response), cancelled);
    };
    hooks.progress = [this, socket, page](std::uint64_t message, std::size_t done,
                                          std::size_t total) {
      pages_.Progress(socket, page->IdOf(message, false), done, total);
    };
    hooks.dropped = [this, socket](const std::string& why) {
      pages_by_socket_.erase(socket);
      pages_.Dropped(socket, why);
    };
    hooks.authenticated = r.authenticated;
    page->client = path_.Open(r.text, std::move(hooks));
    // Entered only with a client, which is why the code below may dereference page->client without
    // a check.
    if (page->client) pages_by_socket_[socket] = page;
    pages_.Opened(socket, page->client,
                  page->client ? std::string() : "the server has as many clients as it takes");
    return;
  }
  if (found == pages_by_socket_.end()) return;  // dropped meanwhile: the pages were told
  // A copy, since Gone erases the map's entry and then still needs the page.
  const std::shared_ptr<Page> page = found->second;
  switch (r.kind) {
    case Request::Kind::Run: {
      {
        std::lock_guard hold(page->mutex);
        // Recorded before Send, because progress may be reported from another thread before Send
        // returns. If the first message has id 42, ids[1] is 42.
        page->ids[++page->sent] = r.id;
      }
      path_.Send(*page->client, r.text, true);
      break;
    }
    case Request::Kind::Cancel: path_.Clear(*page->client); break;
    case Request::Kind::Gone:
      // Erased before path_.Close, so the dropped hook finds no entry for this socket.
      pages_by_socket_.erase(found);
      path_.Close(*page->client, "disconnected");
      break;
    case Request::Kind::Open: break;
  }
}

void WebDoor::Close() {
  // Moved out first: a dropped hook erases from pages_by_socket_, which would disturb a loop
  // running over it.
  auto pages = std::move(pages_by_socket_);
  pages_by_socket_.clear();
  for (auto& [socket, page] : pages) path_.Close(*page->client, "closed: the server stops");
}

std::string OneMessage(std::string_view text, std::size_t limit) {
  scpi::MessageFramer framer(limit);
  std::vector<scpi::FramedMessage> complete;
  framer.Feed(text, complete);
  // The added newline ends a message that came without one. Inside an unfinished block it counts
  // as data: with 10 bytes announced and 4 sent, it is the fifth, and the message stays pending.
  framer.Feed("\n", complete);
  if (framer.BlockTooLong()) return "a block announced longer than a message may be";
  if (framer.Pending() > 0 || complete.empty()) {
    return "the message ends inside a block: its length says more bytes follow";
  }
  if (complete.size() > 1) {
    return "one program message a frame: a newline outside a block ends a message";
  }
  if (complete.front().overrun) return "a message longer than " + std::to_string(limit) + " bytes";
  return {};
}

}  // namespace qv::server
