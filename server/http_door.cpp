/*
 * Serves the welcome page, the LXI identification and the control panel from a Qt event loop on
 * its own thread, while the board stays with the server's poll loop. A page's board check crosses
 * over through Ask, which queues a promise under mutex_ and wakes that loop by a pipe; Serve then
 * sends the test, and Finish fulfils the promises. Notices for the panel go the other way through
 * hub_, under hub_mutex_. Start waits until the thread has tried to listen, and Close releases
 * waiting pages before it joins the thread.
 */
#include "server/http_door.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QUrl>
#include <chrono>
#include <mutex>
#include <thread>

#include "remote/secret_file.h"
#include "server/http_guard.h"
#include "server/log_limiter.h"
#include "server/web_files.h"
#include "server/web_hub.h"
#include "server/web_pages.h"
#include "server/web_sessions.h"

namespace qv::server {
namespace {

// A check that takes longer is given up (the page says so).
constexpr auto kCheckTimeout = std::chrono::seconds(20);

// Maps the *TST? answer to the page's text; anything but 0 or 3 is told as an unusable port.
std::string Verdict(const std::string& answer) {
  if (answer == "0") return "a board answers";
  if (answer == "3") return "no board answers (power, cable, the port?)";
  return "the port cannot be used";
}

QHttpServerResponse Page(const std::string& mime, const std::string& text) {
  QHttpServerResponse response(QByteArray::fromStdString(mime), QByteArray::fromStdString(text));
  response.addHeader("Cache-Control", "no-store");
  response.addHeader("X-Content-Type-Options", "nosniff");
  return response;
}

using Status = QHttpServerResponder::StatusCode;
using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// The panel's answers: never sniffed, framed or given scripts from elsewhere.
void Answer(QHttpServerResponder& responder, Status status, const QByteArray& mime,
            const QByteArray& body, const Headers& extra = {}) {
  responder.writeStatusLine(status);
  responder.writeHeader("Content-Type", mime);
  // The stated length lets the browser, and AnswerHeads, find where this body ends; without it
  // AnswerHeads would stop reading heads on this connection.
  responder.writeHeader("Content-Length", QByteArray::number(body.size()));
  responder.writeHeader("X-Content-Type-Options", "nosniff");
  responder.writeHeader("Content-Security-Policy",
                        "default-src 'self'; script-src 'self'; style-src 'self'; "
                        "img-src 'self' data:; connect-src 'self'; object-src 'none'; "
                        "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
  responder.writeHeader("X-Frame-Options", "DENY");
  // Not "no-referrer": under it a browser sends "Origin: null" with the
  // login form's POST, and the origin check refuses every real login.
  responder.writeHeader("Referrer-Policy", "same-origin");
  responder.writeHeader("Cache-Control", "no-store");
  for (const auto& [name, value] : extra) responder.writeHeader(name, value);
  responder.writeBody(body);
}

void Plain(QHttpServerResponder& responder, Status status, const std::string& text,
           const Headers& extra = {}) {
  Answer(responder, status, "text/plain; charset=utf-8", QByteArray::fromStdString(text + "\n"),
         extra);
}

// The login page, saying `message`.
QByteArray LoginPage(const std::string& message) {
  const auto& files = WebFiles();
  const auto found = files.find("/panel/login.html");
  // Without the template the message still gets out, as bare escaped text.
  if (found == files.end()) return QByteArray::fromStdString(HtmlEscaped(message));
  QByteArray page = found->second.body;
  page.replace("<!--message-->", QByteArray::fromStdString(HtmlEscaped(message)));
  return page;
}

// The form field `name` of an application/x-www-form-urlencoded body.
std::string FormField(const QByteArray& body, const QByteArray& name) {
  // Split before decoding, so an encoded & or = stays inside its value. The first pair with the
  // name wins, and a missing field gives an empty string.
  for (const QByteArray& pair : body.split('&')) {
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0 || pair.left(equals) != name) continue;
    QByteArray value = pair.mid(equals + 1);
    // Plus signs become spaces before percent decoding, or a real plus sent as %2B would be lost:
    // a%2Bb+c decodes to "a+b c".
    value.replace('+', ' ');
    return QByteArray::fromPercentEncoding(value).toStdString();
  }
  return {};
}

// An IPv4 client on a dual-stack socket appears as an IPv4-mapped IPv6 address. Converting it
// gives the same text either way, so the login waits know it by one name.
std::string SourceText(const QHostAddress& address) {
  bool v4 = false;
  const quint32 ipv4 = address.toIPv4Address(&v4);
  return (v4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

// Rounds up, so 1001 ms reads 2 s and a client that waits as told does not come back too early.
std::string SecondsText(std::chrono::milliseconds wait) {
  return std::to_string((wait.count() + 999) / 1000) + " s";
}

}  // namespace

// The Qt side: its own thread and event loop, the routes. A std::thread,
// joined: a QThread is detached, and its wait() returns before the thread
// has run its thread-local destructors (OpenSSL's state among them), which
// then race the process's exit.
class HttpDoor::Site {
 public:
  Site(HttpDoor& door, QString host, std::uint16_t port, std::optional<QSslConfiguration> tls)
      : door_(door), host_(host), port_(port), tls_(std::move(tls)) {}
  ~Site() {
    Quit();
    Join();
  }
  // Set once by the thread: the bound port, or 0 when it could not listen.
  std::promise<std::uint16_t> listening;

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  // The event loop ends, at once if it has not begun.
  void Quit() {
    // The flag covers a quit that comes before loop_ is set; after that the queued call ends the
    // loop. The mutex keeps loop_ from being cleared in between.
    std::lock_guard hold(loop_mutex_);
    quitting_ = true;
    if (loop_) QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
  }
  // Until the thread has wholly ended.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    // First: it gives the thread the event dispatcher the timers and sockets need.
    QEventLoop loop;
    // Serve returns before the deferred deletions below, so its server, hub and sessions are
    // destroyed first and what they left to delete later goes while the loop still exists.
    Serve(loop);
    // As a QThread's end does: what was deleted later goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void Serve(QEventLoop& loop) {
    const WebSettings& web = door_.Web();
    QHttpServer server;
    WebSessions sessions(web.limits.sessions);
    WebHub hub(door_.web_door_, web, sessions, door_.log_, door_.lock_owner_, tls_.has_value());
    // Announced first without a listener; a second call adds the listener once it is bound.
    door_.SetHub(&hub, nullptr);
    LogLimiter limiter(40, 10);
    auto log = [this, &limiter, &web](const std::string& line) {
      const auto now = web.clock();
      // The note on dropped lines goes out before the new line, so the log shows the gap where it
      // occurred.
      if (const std::string note = limiter.DroppedNote(now); !note.empty())
        door_.log_ << "qv4183-server: " << note << std::endl;
      if (limiter.Allow(now)) door_.log_ << "qv4183-server: " << line << std::endl;
    };
    const std::string fallback = host_.toStdString();
    const std::string scheme = tls_ ? "https://" : "http://";
    server.route(
        "/", QHttpServerRequest::Method::Get, [this, fallback](const QHttpServerRequest& r) {
          const std::string host = HostOf(r.value("Host").toStdString(), fallback);
          std::future<BoardNow> now = door_.Ask();
          try {
            // Five seconds longer than the check itself, so the door's own timeout answer, due at
            // 20 s, comes before this wait gives up at 25 s. When the door closes, get() throws on
            // the broken promise and the page becomes a 503.
            if (now.wait_for(kCheckTimeout + std::chrono::seconds(5)) ==
                std::future_status::ready) {
              return Page("text/html; charset=utf-8", WelcomePage(door_.Facts(), now.get(), host));
            }
          } catch (const std::future_error&) {
            // The server stops.
          }
          return QHttpServerResponse(QHttpServerResponse::StatusCode::ServiceUnavailable);
        });
    server.route("/lxi/identification", QHttpServerRequest::Method::Get,
                 [fallback, this](const QHttpServerRequest& r) {
                   const std::string host = HostOf(r.value("Host").toStdString(), fallback);
                   return Page("text/xml; charset=utf-8", LxiIdentification(door_.Facts(), host));
                 });
    // NOTE: Qt 6.4 hands every upgrade request a route takes to its
    // WebSocket server, after the route has answered: this route answers a
    // refusal itself, says nothing to let the socket open, and the hub
    // checks the socket again as it takes it.
    server.route(
        "/panel/ws", [&hub](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
          if (r.value("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0) {
            Plain(responder, Status::BadRequest, "/panel/ws is the panel's WebSocket");
            return;
          }
          const std::string why =
              hub.Refusal({r.url().path().toStdString(), r.value("Host").toStdString(),
                           r.value("Origin").toStdString(), r.value("Cookie").toStdString()});
          if (!why.empty()) Plain(responder, Status::Forbidden, why);
        });
    QObject::connect(&server, &QAbstractHttpServer::newWebSocketConnection, &server,
                     [&server, &hub] {
                       // The signal carries no socket, so they are fetched from the queue until it
                       // is empty.
                       while (server.hasPendingWebSocketConnections()) {
                         hub.Take(server.nextPendingWebSocketConnection());
                       }
                     });
    // A request without an Origin header passes, since not every client sends one. Otherwise the
    // header must equal this door's scheme plus the Host header, letter case aside, so a page
    // loaded over http does not match a door that speaks https.
    auto same_origin = [scheme](const QHttpServerRequest& r) {
      const QByteArray origin = r.value("Origin");
      return origin.isEmpty() ||
             QString::fromUtf8(origin).compare(
                 QString::fromStdString(scheme) + QString::fromUtf8(r.value("Host")),
                 Qt::CaseInsensitive) == 0;
    };
    auto session_of = [&sessions](const QHttpServerRequest& r) {
      return CookieValue(r.value("Cookie").toStdString(), "qv_session");
    };
    const bool login = web.secret.has_value();
    // An empty value with Max-Age 0, as the logout sends it, makes the browser drop the cookie.
    // Secure is added under TLS alone, because a browser does not return such a cookie over plain
    // HTTP.
    auto cookie = [this, &web](const std::string& value, long long max_age) {
      std::string c = "qv_session=" + value + "; HttpOnly; SameSite=Strict; Path=/panel; Max-Age=" +
                      std::to_string(max_age);
      if (tls_) c += "; Secure";
      (void)web;
      return QByteArray::fromStdString(c);
    };
    // Takes what no route above matched and tests in order: the redirect, login, logout, the index
    // page's session, then the files. The references it captures are locals of Serve, which stay
    // alive while the event loop runs.
    server.setMissingHandler([&, login](const QHttpServerRequest& r,
                                        QHttpServerResponder&& responder) {
      const QString path = r.url().path();
      const auto method = r.method();
      const bool get = method == QHttpServerRequest::Method::Get;
      const bool post = method == QHttpServerRequest::Method::Post;
      const auto now = web.clock();
      // Without the trailing slash, relative links in the page would resolve outside /panel/.
      if (path == "/panel") {
        Plain(responder, Status::MovedPermanently, "the panel is at /panel/",
              {{"Location", "/panel/"}});
        return;
      }
      if (path == "/panel/login" && post) {
        if (!same_origin(r)) {
          Plain(responder, Status::Forbidden, "a login from another site's page is refused");
          return;
        }
        if (!login) {
          Plain(responder, Status::SeeOther, "no login is needed here", {{"Location", "/panel/"}});
          return;
        }
        // The wait is checked before the secret is compared, so even the right secret is turned
        // away until it has passed. Without an allowed_at function there is no wait.
        const std::string source = SourceText(r.remoteAddress());
        const auto allowed = web.allowed_at ? web.allowed_at(source) : now;
        // Read after: an address that never failed is allowed at its own "now".
        if (const auto asked = web.clock(); allowed > asked) {
          // With 1200 ms left, both the page's text and Retry-After say 2 seconds.
          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(allowed - asked);
          Answer(responder, Status::TooManyRequests, "text/html; charset=utf-8",
                 LoginPage("A wrong secret came from this address: try again in " +
                           SecondsText(wait) + "."),
                 {{"Retry-After", QByteArray::number((wait.count() + 999) / 1000)}});
          return;
        }
        // A prefix test, so a charset parameter after the type is accepted.
        if (!r.value("Content-Type").startsWith("application/x-www-form-urlencoded")) {
          Plain(responder, Status::UnsupportedMediaType,
                "the login is a form: application/x-www-form-urlencoded with secret=...");
          return;
        }
        // Reading web.secret relies on the login test above having returned when there is none. A
        // wrong secret is reported to web.failed, which gives the wait to show; requests refused
        // before this point do not reach it.
        if (!SameSecret(FormField(r.body(), "secret"), *web.secret)) {
          const auto wait = web.failed ? web.failed(source) : std::chrono::milliseconds(0);
          log("web: " + source + ": wrong secret at the login" +
              (wait.count() > 0 ? ": " + source + " waits " + SecondsText(wait) : ""));
          Answer(responder, Status::Forbidden, "text/html; charset=utf-8",
                 LoginPage("The secret is wrong." +
                           (wait.count() > 0
                                ? " This address may try again in " + SecondsText(wait) + "."
                                : std::string())));
          return;
        }
        const auto token = sessions.Create(now);
        if (!token) {
          Answer(responder, Status::ServiceUnavailable, "text/html; charset=utf-8",
                 LoginPage(std::to_string(web.limits.sessions.most) +
                           " sessions are open already; one ends after " +
                           std::to_string(web.limits.sessions.idle.count() / 60000) +
                           " minutes unused, or when its browser logs out."));
          return;
        }
        log("web: " + source + ": logged in");
        Plain(responder, Status::SeeOther, "logged in",
              {{"Location", "/panel/"},
               {"Set-Cookie", cookie(*token, std::chrono::duration_cast<std::chrono::seconds>(
                                                 web.limits.sessions.lifetime)
                                                 .count())}});
        return;
      }
      if (path == "/panel/logout" && post) {
        const std::string token = session_of(r);
        // Without a login there is no session to end, so csrf stays empty and the logout is
        // refused. Otherwise the cookie names the session and the form must repeat its csrf token,
        // which another site's page cannot read.
        const auto csrf = login ? sessions.Use(token, now) : std::nullopt;
        if (!same_origin(r) || !csrf || !SameToken(FormField(r.body(), "csrf"), *csrf)) {
          Plain(responder, Status::Forbidden, "a logout needs its session's csrf token");
          return;
        }
        sessions.End(token);
        hub.SessionEnded(token);
        Plain(responder, Status::SeeOther, "logged out",
              {{"Location", "/panel/login.html"}, {"Set-Cookie", cookie("", 0)}});
        return;
      }
      // The index page alone asks for a session. The other panel files, login.html among them, are
      // served without one, since the redirect needs somewhere to land.
      if (path == "/panel/" && get && login && !sessions.Use(session_of(r), now)) {
        Plain(responder, Status::SeeOther, "log in first", {{"Location", "/panel/login.html"}});
        return;
      }
      const auto& files = WebFiles();
      const QString name = path == "/panel/" ? QStringLiteral("/panel/index.html") : path;
      const auto found = files.find(name);
      // Both tests count: an unknown name gives 404, and so does a name in the table that lies
      // outside /panel/.
      if (found == files.end() || !path.startsWith("/panel/")) {
        Plain(responder, Status::NotFound, "not found");
        return;
      }
      // Comes after the lookup, so a POST to an unknown name gets 404 and one to an existing file
      // gets 405.
      if (!get) {
        Plain(responder, Status::MethodNotAllowed, "only GET", {{"Allow", "GET"}});
        return;
      }
      Answer(responder, Status::Ok, found->second.mime, found->second.body);
    });
    std::uint16_t port = 0;
    // A raw pointer until the outcome is known: once listening, the HTTP server becomes its parent
    // and deletes it; otherwise it is deleted below.
    GuardedServer* listener =
        new GuardedServer(web.limits, tls_, log, web.clock, WebHosts(web.hosts),
                          [&hub](const SocketAsk& ask) { return hub.Refusal(ask); });
    if (listener->listen(QHostAddress(host_), port_)) {
      port = listener->serverPort();
      listener->setParent(&server);
      server.bind(listener);
      door_.SetHub(&hub, listener);
    } else {
      delete listener;
    }
    door_.facts_.http_port = port;  // before any request can read it
    // Releases Start, which blocks on this value. With port 0 the loop is skipped and the thread
    // ends by itself.
    listening.set_value(port);
    if (port != 0) {
      bool run = false;
      {
        std::lock_guard hold(loop_mutex_);
        // A Quit() that came after the port was announced but before this point found loop_ null
        // and could only set the flag, so the loop must not begin.
        run = !quitting_;
        if (run) loop_ = &loop;
      }
      // A Quit() from here on reaches the loop as a queued call.
      if (run) loop.exec();
      std::lock_guard hold(loop_mutex_);
      // Cleared under the mutex, so a later Quit() does not post to a loop that is about to be
      // destroyed.
      loop_ = nullptr;
    }
    // Must come before the hub goes out of scope. Taking hub_mutex_ also waits for a notice that
    // is just being handed to it.
    door_.SetHub(nullptr, nullptr);
  }

  HttpDoor& door_;
  QString host_;
  std::uint16_t port_;
  std::optional<QSslConfiguration> tls_;
  std::thread thread_;
  std::mutex loop_mutex_;
  QEventLoop* loop_ = nullptr;  // under loop_mutex_, while it runs
  bool quitting_ = false;       // under loop_mutex_
};

HttpDoor::HttpDoor(UnitPath& path, std::ostream& log, SiteFacts facts,
                   std::function<std::string()> lock_owner, WebSettings web)
    : path_(path),
      log_(log),
      facts_(std::move(facts)),
      lock_owner_(std::move(lock_owner)),
      web_(std::move(web)),
      web_door_(path, *this) {
  // Non-blocking at both ends: Serve can drain until a read fails, and Ask cannot hang on a full
  // pipe. A failure leaves -1, which Start reports and the destructor skips.
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

HttpDoor::~HttpDoor() {
  Close();
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

// Returns an empty string when the pages are up, else the reason they are off. The pipe, the Qt
// application and the TLS files are checked before a thread is made.
std::string HttpDoor::Start(const std::string& host, std::uint16_t port) {
  if (wake_[0] < 0) return "the web pages are off: cannot make a pipe";
  if (!QCoreApplication::instance()) return "the web pages are off: no Qt application";
  std::optional<QSslConfiguration> tls;
  if (!web_.cert_file.empty() || !web_.key_file.empty()) {
    if (web_.cert_file.empty() || web_.key_file.empty()) {
      return "the web pages are off: TLS needs both --http-cert and --http-key";
    }
    tls.emplace();
    if (std::string bad = LoadTls(web_.cert_file, web_.key_file, *tls); !bad.empty()) return bad;
  }
  const bool secure = tls.has_value();
  site_ = std::make_unique<Site>(*this, QString::fromStdString(host), port, std::move(tls));
  std::future<std::uint16_t> bound = site_->listening.get_future();
  site_->Start();
  // Blocks until the thread has tried to listen. When port 0 was asked for, this is the port the
  // system chose.
  port_ = bound.get();
  if (port_ == 0) {
    // The thread did not enter its loop, so joining it needs no Quit().
    site_->Join();
    site_.reset();
    return "the web pages are off: cannot listen on " + host + ":" + std::to_string(port) +
           (port && port < 1024 ? " (a port below 1024 needs CAP_NET_BIND_SERVICE)" : "");
  }
  // An IPv6 host contains colons and needs brackets to keep the port apart.
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  log_ << "qv4183-server: web pages on " << (secure ? "https://" : "http://") << shown << ":"
       << port_ << "/" << (web_.secret ? " (the panel asks for the secret)" : "") << std::endl;
  return {};
}

void HttpDoor::Close() {
  // A page waiting for the loop sees a broken promise first, so its thread can end.
  {
    std::lock_guard hold(mutex_);
    closing_ = true;  // a page asking from now on is not left waiting for the check's time
    // Destroying the promises breaks them, which wakes a page blocked in its wait; otherwise the
    // join below could take up to 25 s.
    asked_.clear();
  }
  // Needs no mutex: the server's loop fills and empties waiting_, while asked_ is the list both
  // threads touch.
  waiting_.clear();
  web_door_.Close();
  if (site_) {
    site_->Quit();
    site_->Join();
    site_.reset();
  }
  std::lock_guard hold(mutex_);
  asked_.clear();
  if (client_) path_.Close(*client_, "closed: the server stops");
  client_.reset();
}

// Called on the HTTP thread. The promise is queued for the server's loop, and the byte in the pipe
// makes its poll() return so that Serve picks the promise up.
std::future<BoardNow> HttpDoor::Ask() {
  std::promise<BoardNow> promise;
  std::future<BoardNow> future = promise.get_future();
  {
    std::lock_guard hold(mutex_);
    if (closing_) return future;  // its promise ends here: broken, at once
    asked_.push_back(std::move(promise));
  }
  const char byte = 1;
  // The result can be ignored: a full pipe already holds bytes that will wake the loop.
  [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
  return future;
}

void HttpDoor::Watch(std::vector<pollfd>& fds) {
  // The pipe must come first, because Serve takes entry 0 as its own and gives the rest to
  // web_door_.
  fds.push_back({wake_[0], POLLIN, 0});
  web_door_.Watch(fds);
}

DoorClock::time_point HttpDoor::Deadline() const {
  return waiting_.empty() ? DoorClock::time_point::max() : check_started_ + kCheckTimeout;
}

void HttpDoor::Serve(std::span<const pollfd> fds, DoorClock::time_point now) {
  web_door_.Serve(fds.size() > 1 ? fds.subspan(1) : std::span<const pollfd>(), now);
  if (!fds.empty() && (fds[0].revents & POLLIN)) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  // Done before new questions are taken in, so an overdue check fails its own pages and a page
  // asking now starts another.
  if (!waiting_.empty() && now - check_started_ >= kCheckTimeout) {
    Finish("not run: the board did not answer in time");
  }
  std::vector<std::promise<BoardNow>> asked;
  {
    std::lock_guard hold(mutex_);
    // Swapped out to keep the lock short, so Ask on the HTTP thread is not held up by the work
    // below.
    asked.swap(asked_);
  }
  if (asked.empty()) return;
  // Read before the new promises are added. If one page's check is in flight and two more pages
  // ask, all three get its result.
  const bool running = !waiting_.empty();
  for (auto& p : asked) waiting_.push_back(std::move(p));
  if (running) return;  // the check in flight answers them too
  if (facts_.secret) {
    // The page gives no way around the secret: the check is for clients that sent it.
    Finish("not run here: the board check is for clients that sent the secret (*TST?)");
    return;
  }
  // The client is opened at the first check and kept for later ones. When the server drops it, the
  // hook clears client_ and answers the waiting pages, so the next check opens another.
  if (!client_) {
    UnitPath::Hooks hooks;
    hooks.deliver = [this](std::string response) { Answered(std::move(response)); };
    hooks.dropped = [this](const std::string&) {
      client_.reset();
      if (!waiting_.empty()) Finish("not run: the server closed the web pages' client");
    };
    client_ = path_.Open("web pages", std::move(hooks));
    if (!client_) {
      Finish("not run: the server has as many clients as it takes");
      return;
    }
  }
  check_started_ = now;
  // Forgets the last *TST? answer; otherwise a refused test would be judged by it.
  tested_.reset();
  // *TST? answers, or is refused (the lock); SYSTem:ERRor? always answers, last.
  path_.Send(*client_, "*TST?\n", true);
  path_.Send(*client_, "SYSTem:ERRor?\n", true);
}

void HttpDoor::SetHub(WebHub* hub, GuardedServer* listener) {
  std::lock_guard hold(hub_mutex_);
  hub_ = hub;
  listener_ = listener;
}

void HttpDoor::TimeMoved() {
  // Broken, not kept, when the thread ends before it runs the check.
  auto looked = std::make_shared<std::promise<void>>();
  std::future<void> done = looked->get_future();
  {
    std::lock_guard hold(hub_mutex_);
    if (!hub_) return;
    // Run on the HTTP thread, the one that sets and clears these.
    hub_->Post([this, looked] {
      if (listener_) listener_->TimeMoved();
      if (hub_) hub_->TimeMoved();
      looked->set_value();
    });
  }
  done.wait();
}

// This and the four forwards below hold hub_mutex_ across the call, so the HTTP thread cannot
// withdraw and destroy the hub meanwhile. While no hub is set, the notice is dropped.
void HttpDoor::LockChanged(const std::string& holder) {
  std::lock_guard hold(hub_mutex_);
  if (hub_) hub_->LockChanged(holder);
}

void HttpDoor::Opened(std::uint64_t socket, std::optional<std::uint64_t> client,
                      const std::string& why) {
  std::lock_guard hold(hub_mutex_);
  if (hub_) hub_->Opened(socket, client, why);
}

void HttpDoor::Reply(std::uint64_t socket, std::int64_t id, std::string response, bool cancelled) {
  std::lock_guard hold(hub_mutex_);
  if (hub_) hub_->Reply(socket, id, std::move(response), cancelled);
}

void HttpDoor::Progress(std::uint64_t socket, std::int64_t id, std::size_t done,
                        std::size_t total) {
  std::lock_guard hold(hub_mutex_);
  if (hub_) hub_->Progress(socket, id, done, total);
}

void HttpDoor::Dropped(std::uint64_t socket, const std::string& why) {
  std::lock_guard hold(hub_mutex_);
  if (hub_) hub_->Dropped(socket, why);
}

// Tells the two answers apart by the comma: a *TST? number has none, an error entry is a code, a
// comma and a text. After 0 and then 0,"No error" the verdict is "a board answers". A refused test
// leaves tested_ empty, so the error entry itself is shown after "not run: ".
void HttpDoor::Answered(std::string response) {
  while (!response.empty() && (response.back() == '\n' || response.back() == '\r')) {
    response.pop_back();
  }
  if (response.find(',') == std::string::npos) {
    tested_ = response;
    return;
  }
  if (waiting_.empty()) return;
  Finish(tested_ ? Verdict(*tested_) : "not run: " + response);
}

// Gives the waiting pages one shared verdict, with the lock's owner as it is now. Clearing
// waiting_ marks the check as over and keeps a promise from being set twice, which would throw.
void HttpDoor::Finish(const std::string& check) {
  const BoardNow now{check, lock_owner_()};
  for (auto& p : waiting_) p.set_value(now);
  waiting_.clear();
  tested_.reset();
}

}  // namespace qv::server
