/*
 * Keeps one Page for each open panel WebSocket and carries traffic between the pages and the
 * WebDoor. Frame reads what a page asks, notes a run in the page's sent list and passes it to the
 * door; the door's answers arrive on other threads and are posted to this object's thread before
 * they touch the page map. Journal entries and ops lines are gathered and sent in batches to pages
 * that have a client. Pages are addressed by keys that are not reused, so late work for a page
 * that has gone finds nothing. Drop takes a page out of the map.
 */
#include "server/web_hub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkRequest>
#include <chrono>

#include "device/smem_file.h"
#include "server/ops_feed.h"
#include "server/web_frames.h"

namespace qv::server {
namespace {

// Both the timer's period and the base for the number of lines one flush may take.
constexpr auto kOpsEvery = std::chrono::milliseconds(100);

QString Text(const std::string& text) {
  // The length is passed, so text holding a zero byte is not cut there.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray Json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray ErrorFrame(const QJsonValue& id, const std::string& why) {
  return Json({{"id", id}, {"error", Text(why)}});
}

bool SameNoCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

WebHub::WebHub(WebDoor& door, const WebSettings& settings, WebSessions& sessions, std::ostream& log,
               std::function<std::string()> lock_owner, bool tls)
    : door_(door),
      settings_(settings),
      sessions_(sessions),
      log_(log),
      lock_owner_(std::move(lock_owner)),
      tls_(tls) {
  if (settings_.journal) {
    journal_token_ = settings_.journal->Subscribe([this](const JournalEntry& e) { Journaled(e); });
  }
  ops_timer_.setInterval(kOpsEvery);
  QObject::connect(&ops_timer_, &QTimer::timeout, this, [this] { FlushOps(); });
  // A page that only listens keeps no session alive: its socket closes as the session ends.
  expiry_timer_.setInterval(std::chrono::seconds(5));
  QObject::connect(&expiry_timer_, &QTimer::timeout, this, [this] { CloseExpired(); });
  // Without a secret nobody logs in and pages carry no session, so there is nothing to expire.
  if (settings_.secret) expiry_timer_.start();
}

void WebHub::CloseExpired() {
  const auto now = settings_.clock();
  // Keys are gathered first because Drop erases from pages_, which would invalidate the loop's
  // iterator.
  std::vector<std::uint64_t> ended;
  for (const auto& [key, page] : pages_) {
    if (!page.session.empty() && !sessions_.Alive(page.session, now)) ended.push_back(key);
  }
  for (const auto key : ended) {
    // Close comes before Drop, which takes the socket out of the map; at() would throw afterwards.
    pages_.at(key).socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                                 "the session ended: log in again");
    Drop(key, "closed: its session ended", true);
  }
}

WebHub::~WebHub() {
  // The subscription's callback holds this, so it has to end before the members go.
  if (settings_.journal) settings_.journal->Unsubscribe(journal_token_);
  if (settings_.ops) settings_.ops->Listen(false);
  for (auto& [key, page] : pages_) {
    // Disconnected first: abort() can emit disconnected, whose handler calls Drop and would erase
    // from pages_ during this loop.
    page.socket->disconnect(this);
    page.socket->abort();
  }
}

void WebHub::Post(std::function<void()> work) {
  // Queued even when called on the hub's own thread, so the work never runs inside the caller.
  // Calls from one thread keep their order, and Qt discards work still waiting when the hub is
  // destroyed.
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// An empty result means the socket is accepted. Browsers do not hold WebSockets to the same-origin
// rule, so the origin has to be compared here.
std::string WebHub::Refusal(const SocketAsk& ask) {
  if (ask.path != "/panel/ws") return "the panel's socket is /panel/ws";
  if (ask.host.empty()) return "a WebSocket request without a Host";
  const std::string ours = (tls_ ? "https://" : "http://") + ask.host;
  if (!SameNoCase(ask.origin, ours)) {
    return "the page's origin (" + (ask.origin.empty() ? std::string("none") : ask.origin) +
           ") is not this server (" + ours + ")";
  }
  if (settings_.secret &&
      !sessions_.Use(CookieValue(ask.cookie, "qv_session"), settings_.clock())) {
    return "log in first (/panel/login.html)";
  }
  if (pages_.size() >= settings_.limits.sockets) {
    return std::to_string(settings_.limits.sockets) + " panel pages are open already";
  }
  return {};
}

void WebHub::Take(std::unique_ptr<QWebSocket> socket) {
  const QNetworkRequest& request = socket->request();
  SocketAsk ask{socket->requestUrl().path().toStdString(), request.rawHeader("Host").toStdString(),
                socket->origin().toStdString(), request.rawHeader("Cookie").toStdString()};
  const std::string peer = "web " + socket->peerAddress().toString().toStdString() + ":" +
                           std::to_string(socket->peerPort());
  if (const std::string why = Refusal(ask); !why.empty()) {
    // The HTTP side has answered 403 already; the socket goes unused,
    // closed once that answer is out.
    QWebSocket* refused = socket.release();
    // Nobody owns the released socket any more, so it deletes itself once disconnected.
    QObject::connect(refused, &QWebSocket::disconnected, refused, &QObject::deleteLater);
    refused->close(QWebSocketProtocol::CloseCodePolicyViolated, Text(why));
    return;
  }
  const std::uint64_t key = next_key_++;
  Page page;
  page.peer = peer;
  if (settings_.secret) {
    page.session = CookieValue(ask.cookie, "qv_session");
    page.csrf = *sessions_.Use(page.session, settings_.clock());
  } else {
    page.csrf = RandomToken();  // one per page when nobody logs in
  }
  // Both limits are needed, since a message may be made of many frames, each within the frame
  // limit.
  socket->setMaxAllowedIncomingFrameSize(settings_.limits.frame_bytes);
  socket->setMaxAllowedIncomingMessageSize(settings_.limits.frame_bytes);
  QWebSocket* raw = socket.get();
  // The handlers hold the key, not a pointer to the Page, so a signal that comes after the page
  // has gone fails its lookup instead of reaching freed memory.
  QObject::connect(raw, &QWebSocket::textMessageReceived, this,
                   [this, key](const QString& text) { Frame(key, text); });
  QObject::connect(raw, &QWebSocket::binaryMessageReceived, this, [this, key](const QByteArray&) {
    Send(key, ErrorFrame(QJsonValue::Null, "text frames only: a JSON object a frame"));
  });
  QObject::connect(raw, &QWebSocket::disconnected, this,
                   [this, key] { Drop(key, "disconnected", true); });
  page.socket = std::move(socket);
  pages_.emplace(key, std::move(page));
  // Called for each page taken, while Drop calls Listen(false) once, when the last page goes: this
  // relies on Listen being a switch, not a count.
  if (settings_.ops) settings_.ops->Listen(true);
  if (!ops_timer_.isActive()) ops_timer_.start();
  // With a secret set, Refusal has let through only sockets with a live session, so a configured
  // secret here means a logged-in page.
  door_.Open(key, peer, settings_.secret.has_value());
}

void WebHub::Opened(std::uint64_t socket, std::optional<std::uint64_t> client,
                    const std::string& why) {
  // The lambda copies why, as the reference may be gone by the time the posted work runs.
  Post([this, socket, client, why] {
    const auto found = pages_.find(socket);
    if (found == pages_.end()) return;
    Page& page = found->second;
    if (!client) {
      page.socket->close(QWebSocketProtocol::CloseCodeBadOperation, Text(why));
      // The door took no client for this socket, so it is not told that the page has gone.
      Drop(socket, why, false);
      return;
    }
    // Set in the same posted step that sends the hello. Broadcasts skip pages without a client, so
    // no lock, journal or ops event gets ahead of the hello.
    page.client = client;
    const std::string holder = lock_owner_ ? lock_owner_() : std::string();
    QJsonObject hello{{"peer", Text(page.peer)},
                      {"csrf", Text(page.csrf)},
                      {"secured", tls_},
                      {"login", settings_.secret.has_value()},
                      {"frame_bytes", static_cast<double>(settings_.limits.frame_bytes)},
                      {"lock", holder.empty() ? QJsonValue() : QJsonValue(Text(holder))}};
    Send(socket, Json({{"hello", hello}}));
  });
}

void WebHub::Frame(std::uint64_t key, const QString& text) {
  const auto found = pages_.find(key);
  if (found == pages_.end()) return;
  Page& page = found->second;
  // Checked on each frame, not just at opening, since the session may have ended while the socket
  // stayed open.
  if (settings_.secret && !sessions_.Use(page.session, settings_.clock())) {
    page.socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                       "the session ended: log in again");
    Drop(key, "closed: its session ended", true);
    return;
  }
  const PageFrame frame = ReadPageFrame(text.toUtf8(), page.csrf, settings_.message_bytes);
  // A cancel gets no answer of its own; the messages it ends are answered as cancelled through
  // Reply. A parse is answered at once and needs neither a client nor a place in the sent list.
  switch (frame.kind) {
    case PageFrame::Kind::Refused: Send(key, ErrorFrame(frame.id, frame.why)); return;
    case PageFrame::Kind::Cancel: door_.Cancel(key); return;
    case PageFrame::Kind::Parse: Send(key, Json({{"id", frame.id}, {"file", frame.file}})); return;
    case PageFrame::Kind::Scpi:
    case PageFrame::Kind::Upload: break;
  }
  if (!page.client) {
    Send(key, ErrorFrame(frame.id, "not yet: wait for the hello"));
    return;
  }
  // With a limit of 8, a ninth message is refused while eight are unanswered. The page stays open
  // and may send it again later.
  if (page.sent.size() >= settings_.limits.frames_waiting) {
    Send(key,
         ErrorFrame(frame.id, std::to_string(page.sent.size()) +
                                  " messages wait for their answers already: nothing of it ran"));
    return;
  }
  Sent sent;
  sent.id = frame.number;
  if (frame.kind == PageFrame::Kind::Upload) {
    sent.upload = true;
    sent.steps = frame.steps;
    sent.file = frame.file;
  }
  // Reply pairs answers with this list by position, so the order of pushing here must be the order
  // of the Run calls.
  page.sent.push_back(std::move(sent));
  door_.Run(key, frame.number, frame.message);
}

void WebHub::Reply(std::uint64_t socket, std::int64_t id, std::string response, bool cancelled) {
  Post([this, socket, id, response = std::move(response), cancelled] {
    const auto found = pages_.find(socket);
    if (found == pages_.end()) return;
    Page& page = found->second;
    // Messages end in the order they were sent: this is the oldest.
    Sent sent;
    // With nothing waiting, the default Sent is used and the reply goes out without upload
    // details.
    if (!page.sent.empty()) {
      sent = std::move(page.sent.front());
      page.sent.pop_front();
    }
    // The double holds the id exactly, because ReadPageFrame refuses ids above 2^53-1.
    QJsonObject reply{{"id", static_cast<double>(id)}, {"reply", Text(response)}};
    if (cancelled) reply.insert("cancelled", true);
    if (sent.upload) {
      // The file's contents go back with a cancelled upload too. If 40 of 100 steps were done, the
      // message added below is made from 40 and 100.
      reply.insert("file", sent.file);
      // A load of several steps that did not run whole says how far it came.
      if (sent.steps > 1 && (cancelled || sent.done < sent.steps))
        reply.insert("message", Text(SmemWrittenSoFar(sent.done, sent.steps)));
    }
    Send(socket, Json(reply));
  });
}

void WebHub::Progress(std::uint64_t socket, std::int64_t id, std::size_t done, std::size_t total) {
  Post([this, socket, id, done, total] {
    // By its id: the answer of the message before it may not have come yet.
    const auto found = pages_.find(socket);
    if (found != pages_.end()) {
      // Ids are not checked for repeats; if two waiting messages share one, the older gets the
      // count.
      for (Sent& sent : found->second.sent) {
        if (sent.id == id) {
          sent.done = static_cast<int>(done);
          break;
        }
      }
    }
    Send(socket,
         Json({{"id", static_cast<double>(id)},
               {"progress", QJsonArray{static_cast<double>(done), static_cast<double>(total)}}}));
  });
}

void WebHub::Dropped(std::uint64_t socket, const std::string& why) {
  Post([this, socket, why] {
    const auto found = pages_.find(socket);
    if (found == pages_.end()) return;
    found->second.socket->close(QWebSocketProtocol::CloseCodeNormal, Text(why));
    // The door closed this client itself, so it needs no Gone.
    Drop(socket, why, false);
  });
}

void WebHub::LockChanged(const std::string& holder) {
  Post([this, holder] {
    SendAll(Json(
        {{"event", "lock"}, {"holder", holder.empty() ? QJsonValue() : QJsonValue(Text(holder))}}));
  });
}

void WebHub::SessionEnded(const std::string& token) {
  std::vector<std::uint64_t> ended;
  for (auto& [key, page] : pages_) {
    // Several pages can share one session, so a logout may close more than one.
    if (!page.session.empty() && SameToken(page.session, token)) ended.push_back(key);
  }
  for (const auto key : ended) {
    pages_.at(key).socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "logged out");
    Drop(key, "closed: logged out", true);
  }
}

// May drop the page, which erases it from pages_: a Page reference or iterator held by the caller
// must not be used after this returns.
void WebHub::Send(std::uint64_t key, const QByteArray& frame) {
  const auto found = pages_.find(key);
  if (found == pages_.end()) return;
  QWebSocket& socket = *found->second.socket;
  // Measures what is still unsent before this frame is added, so the backlog can pass the limit by
  // one frame before the next call closes the page.
  if (static_cast<std::size_t>(socket.bytesToWrite()) > settings_.limits.unsent_bytes) {
    socket.close(QWebSocketProtocol::CloseCodePolicyViolated, "the page does not read its frames");
    Drop(key, "closed: it did not read its frames", true);
    return;
  }
  socket.sendTextMessage(QString::fromUtf8(frame));
}

void WebHub::SendAll(const QByteArray& frame) {
  // Keys are copied because Send may erase a page that does not keep up, which would break a loop
  // over the map itself.
  std::vector<std::uint64_t> keys;
  for (const auto& [key, page] : pages_) {
    if (page.client) keys.push_back(key);
  }
  for (const auto key : keys) Send(key, frame);
}

// Does nothing for a key already gone, so paths that meet here do no harm. Pass tell_door as false
// when the door ended or refused the client itself; otherwise it must hear Gone to let the queued
// units go.
void WebHub::Drop(std::uint64_t key, const std::string& why, bool tell_door) {
  const auto found = pages_.find(key);
  if (found == pages_.end()) return;
  (void)why;
  // Cut before the deletion, so a later disconnected signal from the closing socket does not come
  // back here.
  found->second.socket->disconnect(this);
  // Deleted from the event loop: this may run inside one of its signals.
  found->second.socket.release()->deleteLater();
  pages_.erase(found);
  if (tell_door) door_.Gone(key);
  // With no page left to read them, the ops lines are neither flushed nor listened for until Take
  // accepts another.
  if (pages_.empty()) {
    ops_timer_.stop();
    if (settings_.ops) settings_.ops->Listen(false);
  }
}

void WebHub::Journaled(const JournalEntry& entry) {
  // On the board's thread: hand on, one flush for however many come meanwhile.
  bool first = false;
  {
    std::lock_guard hold(journal_mutex_);
    // Read before the push: the entry that finds the list empty posts the flush, and those after
    // it find it filled and post nothing. Three entries before a flush cost one posted call.
    first = journal_waiting_.empty();
    // A full list gives up its oldest entry and counts it, so memory stays bounded while the hub's
    // thread is busy.
    if (journal_waiting_.size() >= kJournalEntries) {
      journal_waiting_.erase(journal_waiting_.begin());
      ++journal_lost_;
    }
    journal_waiting_.push_back(entry);
  }
  if (first) Post([this] { FlushJournal(); });
}

void WebHub::FlushJournal() {
  std::vector<JournalEntry> entries;
  std::size_t lost = 0;
  {
    std::lock_guard hold(journal_mutex_);
    // Swapping holds the lock only briefly, so the board's thread does not wait while JSON is
    // built. It also leaves the list empty, which makes the next entry post a new flush.
    entries.swap(journal_waiting_);
    std::swap(lost, journal_lost_);
  }
  if (entries.empty()) return;
  std::vector<std::uint64_t> keys;
  for (const auto& [key, page] : pages_) {
    if (page.client) keys.push_back(key);
  }
  for (const auto key : keys) {
    const auto found = pages_.find(key);
    if (found == pages_.end()) continue;
    // Built anew for each page, unlike SendAll's single frame, because "self" depends on which
    // client is reading.
    QJsonArray list;
    for (const JournalEntry& e : entries) {
      list.append(QJsonObject{{"seq", static_cast<double>(e.seq)},
                              {"peer", Text(e.peer)},
                              {"self", e.client == *found->second.client},
                              {"unit", Text(e.unit)},
                              {"response", Text(e.response)}});
    }
    QJsonObject event{{"event", "journal"}, {"entries", list}};
    if (lost) event.insert("lost", static_cast<double>(lost));
    Send(key, Json(event));
  }
}

void WebHub::FlushOps() {
  if (!settings_.ops || pages_.empty()) return;
  std::size_t dropped = 0;
  // The yearly rate is not meant here but the rate for one flush: 200 lines a second gives 200 *
  // 100 / 1000 = 20. A rate of 5 would round down to 0 and is raised to 1.
  const std::size_t most = std::max<std::size_t>(
      1, settings_.limits.ops_per_second * static_cast<std::size_t>(kOpsEvery.count()) / 1000);
  const std::vector<std::string> lines = settings_.ops->Take(most, dropped);
  // A flush with no lines but some dropped is still sent, so the page learns of the gap.
  if (lines.empty() && dropped == 0) return;
  QJsonArray list;
  for (const auto& line : lines) list.append(Text(line));
  QJsonObject event{{"event", "ops"}, {"lines", list}};
  if (dropped) event.insert("dropped", static_cast<double>(dropped));
  SendAll(Json(event));
}

}  // namespace qv::server
