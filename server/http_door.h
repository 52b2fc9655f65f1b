#pragma once
// The board server's HTTP door (Qt's HTTP server on a thread of its own):
// the welcome page at / and the LXI identification document at
// /lxi/identification, for a browser and for instrument software that
// finds instruments this way; and the panel under /panel/: its files, its
// login, and its WebSocket (WebHub, WebDoor), through which each open page
// is a client of the board like any other. What the welcome page shows of
// the board now (the board check, the lock) comes from the server's loop
// as a client's messages, in turn with every other client's; the page
// waits for it.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/door.h"
#include "server/web_door.h"
#include "server/web_pages.h"
#include "server/web_settings.h"

namespace qv::server {

class GuardedServer;
class WebHub;

class HttpDoor : public Door, private WebPages {
 public:
  // `lock_owner`: who holds the server's lock now (any thread).
  HttpDoor(UnitPath& path, std::ostream& log, SiteFacts facts,
           std::function<std::string()> lock_owner, WebSettings web = {});
  ~HttpDoor() override;

  // Listens at `host`:`port` (0: a free one); empty when it serves, else
  // the one line saying why the web pages are off.
  std::string Start(const std::string& host, std::uint16_t port);
  std::uint16_t Port() const { return port_; }

  void Watch(std::vector<pollfd>& fds) override;
  void Serve(std::span<const pollfd> fds, DoorClock::time_point now) override;
  DoorClock::time_point Deadline() const override;
  void Close() override;
  // The HTTP thread has closed what is idle and ended the pages of ended
  // sessions by the clock's present time.
  void TimeMoved() override;

  // From the HTTP thread: what the welcome page shows of now.
  std::future<BoardNow> Ask();
  const SiteFacts& Facts() const { return facts_; }
  const WebSettings& Web() const { return web_; }
  // The lock changed (any thread): every page is told.
  void LockChanged(const std::string& holder);

 private:
  class Site;
  void Answered(std::string response);
  void Finish(const std::string& check);
  // WebPages: handed on to the hub on the HTTP thread.
  void Opened(std::uint64_t socket, std::optional<std::uint64_t> client,
              const std::string& why) override;
  void Reply(std::uint64_t socket, std::int64_t id, std::string response, bool cancelled) override;
  void Progress(std::uint64_t socket, std::int64_t id, std::size_t done,
                std::size_t total) override;
  void Dropped(std::uint64_t socket, const std::string& why) override;
  void SetHub(WebHub* hub, GuardedServer* listener);

  UnitPath& path_;
  std::ostream& log_;
  SiteFacts facts_;
  std::function<std::string()> lock_owner_;
  WebSettings web_;
  WebDoor web_door_;
  std::mutex hub_mutex_;
  WebHub* hub_ = nullptr;              // under hub_mutex_, while the HTTP thread runs
  GuardedServer* listener_ = nullptr;  // the same
  std::unique_ptr<Site> site_;
  std::uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<std::promise<BoardNow>> asked_;  // under mutex_, not yet taken by the loop
  bool closing_ = false;                       // under mutex_: no one answers a new ask
  // In the loop: the asks the board check in flight will answer.
  std::vector<std::promise<BoardNow>> waiting_;
  std::optional<std::uint64_t> client_;
  std::optional<std::string> tested_;  // *TST?'s answer, before SYSTem:ERRor?'s
  DoorClock::time_point check_started_{};
};

}  // namespace qv::server
