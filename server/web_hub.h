#pragma once
// The web pages' sockets on the HTTP door's thread: a WebSocket at
// /panel/ws is taken only from a page of this server (its Origin is the
// Host it asked for) with a live session when a login is needed; its JSON
// frames go to the board through WebDoor, and every page of the board is
// told of the journal, the lock and the port operations as they change.
// The frames are in server/web/PROTOCOL.md.

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QWebSocket>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "server/board_journal.h"
#include "server/web_door.h"
#include "server/web_sessions.h"
#include "server/web_settings.h"

namespace qv::server {

class WebHub : public QObject, public WebPages {
 public:
  // Lives on the thread that makes it; `lock_owner` may be asked from it.
  WebHub(WebDoor& door, const WebSettings& settings, WebSessions& sessions, std::ostream& log,
         std::function<std::string()> lock_owner, bool tls);
  ~WebHub() override;

  // Empty when a socket opened with `ask` is taken, else why not.
  std::string Refusal(const SocketAsk& ask);
  // A socket the HTTP server upgraded (taken or closed at once).
  void Take(std::unique_ptr<QWebSocket> socket);
  // Closes the sockets of a session that ended.
  void SessionEnded(const std::string& token);

  // WebPages, from the server's loop (Progress: the board's thread).
  void Opened(std::uint64_t socket, std::optional<std::uint64_t> client,
              const std::string& why) override;
  void Reply(std::uint64_t socket, std::int64_t id, std::string response, bool cancelled) override;
  void Progress(std::uint64_t socket, std::int64_t id, std::size_t done,
                std::size_t total) override;
  void Dropped(std::uint64_t socket, const std::string& why) override;
  // From any thread.
  void LockChanged(const std::string& holder);
  // Runs `work` on the hub's thread (any thread).
  void Post(std::function<void()> work);
  // The clock moved (a test's): the pages of sessions ended by now close.
  void TimeMoved() { CloseExpired(); }

 private:
  // A message sent for the page and not yet answered; an upload's file and
  // how many of its steps have run.
  struct Sent {
    std::int64_t id = 0;
    bool upload = false;
    int steps = 0, done = 0;
    QJsonObject file;
  };
  struct Page {
    std::unique_ptr<QWebSocket> socket;
    std::string peer, csrf, session;
    std::optional<std::uint64_t> client;  // once the server took it
    std::deque<Sent> sent;                // messages not yet answered, oldest first
  };
  void Frame(std::uint64_t key, const QString& text);
  void Send(std::uint64_t key, const QByteArray& frame);
  void SendAll(const QByteArray& frame);
  void Drop(std::uint64_t key, const std::string& why, bool tell_door);
  void Journaled(const JournalEntry& entry);
  void FlushJournal();
  void FlushOps();
  void CloseExpired();

  WebDoor& door_;
  const WebSettings& settings_;
  WebSessions& sessions_;
  std::ostream& log_;
  std::function<std::string()> lock_owner_;
  const bool tls_;
  std::map<std::uint64_t, Page> pages_;
  std::uint64_t next_key_ = 1;
  QTimer ops_timer_;
  QTimer expiry_timer_;
  std::uint64_t journal_token_ = 0;
  std::mutex journal_mutex_;
  std::vector<JournalEntry> journal_waiting_;  // under journal_mutex_
  std::size_t journal_lost_ = 0;               // under journal_mutex_
};

}  // namespace qv::server
