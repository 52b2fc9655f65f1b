#include "server/http_door.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QThread>
#include <chrono>

namespace qv::server {
namespace {

// A check that takes longer is given up (the page says so).
constexpr auto kCheckTimeout = std::chrono::seconds(20);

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

}  // namespace

// The Qt side: its own thread and event loop, the routes.
class HttpDoor::Site : public QThread {
 public:
  Site(HttpDoor& door, QString host, std::uint16_t port) : door_(door), host_(host), port_(port) {}
  std::promise<std::uint16_t> listening;

 protected:
  void run() override {
    QHttpServer server;
    const std::string fallback = host_.toStdString();
    server.route(
        "/", QHttpServerRequest::Method::Get, [this, fallback](const QHttpServerRequest& r) {
          const std::string host = HostOf(r.value("Host").toStdString(), fallback);
          std::future<BoardNow> now = door_.Ask();
          try {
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
    server.setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
      responder.write(QHttpServerResponder::StatusCode::NotFound);
    });
    const quint16 port = server.listen(QHostAddress(host_), port_);
    door_.facts_.http_port = port;  // before any request can read it
    listening.set_value(port);
    if (port == 0) return;
    exec();
  }

 private:
  HttpDoor& door_;
  QString host_;
  std::uint16_t port_;
};

HttpDoor::HttpDoor(UnitPath& path, std::ostream& log, SiteFacts facts,
                   std::function<std::string()> lock_owner)
    : path_(path), log_(log), facts_(std::move(facts)), lock_owner_(std::move(lock_owner)) {
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

HttpDoor::~HttpDoor() {
  Close();
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

std::string HttpDoor::Start(const std::string& host, std::uint16_t port) {
  if (wake_[0] < 0) return "the web pages are off: cannot make a pipe";
  if (!QCoreApplication::instance()) return "the web pages are off: no Qt application";
  site_ = std::make_unique<Site>(*this, QString::fromStdString(host), port);
  std::future<std::uint16_t> bound = site_->listening.get_future();
  site_->start();
  port_ = bound.get();
  if (port_ == 0) {
    site_->wait();
    site_.reset();
    return "the web pages are off: cannot listen on " + host + ":" + std::to_string(port) +
           (port && port < 1024 ? " (a port below 1024 needs CAP_NET_BIND_SERVICE)" : "");
  }
  log_ << "qv4183-server: web pages on http://" << host << ":" << port_ << "/" << std::endl;
  return {};
}

void HttpDoor::Close() {
  // A page waiting for the loop sees a broken promise first, so its thread can end.
  {
    std::lock_guard hold(mutex_);
    asked_.clear();
  }
  waiting_.clear();
  if (site_) {
    site_->quit();
    site_->wait();
    site_.reset();
  }
  std::lock_guard hold(mutex_);
  asked_.clear();
  if (client_) path_.Close(*client_, "closed: the server stops");
  client_.reset();
}

std::future<BoardNow> HttpDoor::Ask() {
  std::promise<BoardNow> promise;
  std::future<BoardNow> future = promise.get_future();
  {
    std::lock_guard hold(mutex_);
    asked_.push_back(std::move(promise));
  }
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
  return future;
}

void HttpDoor::Watch(std::vector<pollfd>& fds) {
  fds.push_back({wake_[0], POLLIN, 0});
}

DoorClock::time_point HttpDoor::Deadline() const {
  return waiting_.empty() ? DoorClock::now() + std::chrono::hours(1)
                          : check_started_ + kCheckTimeout;
}

void HttpDoor::Serve(std::span<const pollfd> fds, DoorClock::time_point now) {
  if (!fds.empty() && (fds[0].revents & POLLIN)) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  if (!waiting_.empty() && now - check_started_ >= kCheckTimeout) {
    Finish("not run: the board did not answer in time");
  }
  std::vector<std::promise<BoardNow>> asked;
  {
    std::lock_guard hold(mutex_);
    asked.swap(asked_);
  }
  if (asked.empty()) return;
  const bool running = !waiting_.empty();
  for (auto& p : asked) waiting_.push_back(std::move(p));
  if (running) return;  // the check in flight answers them too
  if (facts_.secret) {
    // The page gives no way around the secret: the check is for clients that sent it.
    Finish("not run here: the board check is for clients that sent the secret (*TST?)");
    return;
  }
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
  tested_.reset();
  // *TST? answers, or is refused (the lock); SYSTem:ERRor? always answers, last.
  path_.Send(*client_, "*TST?\n", true);
  path_.Send(*client_, "SYSTem:ERRor?\n", true);
}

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

void HttpDoor::Finish(const std::string& check) {
  const BoardNow now{check, lock_owner_()};
  for (auto& p : waiting_) p.set_value(now);
  waiting_.clear();
  tested_.reset();
}

}  // namespace qv::server
