// The HTTP door in this process, on the server's clock (a test's): a
// connection silent for the idle limit closes at it and not before, a
// session ends at its idle time and at its lifetime and not before, and a
// wrong secret at the login makes its address wait, at the login and at
// the raw socket alike, until the back-off is over and no longer. And the
// door's thread has wholly ended when its Close returns.

#include "server/http_door.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board_server_fixture.h"
#include "support/manual_clock.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::RawClient;
using test::TestServer;

constexpr const char* kSecret = "qv-door-secret";

// Qt's HTTP server needs an application object, made once in the process.
void NeedQt() {
  static int argc = 1;
  static char name[] = "http_door_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

// A connection from `source` (an address of the loopback net).
int Connect(std::uint16_t port, const char* source = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
  return fd;
}

// Whether the server has closed the connection (nothing else comes on it).
bool Closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) != 1) return false;
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Waits until the door has taken the connection `fd` and read all that it
// sent: the door's listener has no connection waiting and the server's end
// of this one has nothing left in its receive queue (/proc/net/tcp). What
// the door times from the connection and its bytes then starts before the
// test moves the clock. False after ten seconds (a bound, not a limit under
// test).
bool ReadByTheDoor(int fd) {
  sockaddr_in self{}, peer{};
  socklen_t length = sizeof self;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
  length = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
  char local[32], remote[32], door[8];
  std::snprintf(local, sizeof local, "%08X:%04X", self.sin_addr.s_addr, ntohs(peer.sin_port));
  std::snprintf(remote, sizeof remote, "%08X:%04X", peer.sin_addr.s_addr, ntohs(self.sin_port));
  std::snprintf(door, sizeof door, ":%04X", ntohs(peer.sin_port));
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < bound) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    bool unread = false, found = false, waiting = false;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, from, to, state, queues;
      fields >> slot >> from >> to >> state >> queues;
      const bool queued = queues.substr(queues.find(':') + 1) != "00000000";
      // A listener's receive queue counts the connections it has not taken.
      if (state == "0A" && from.size() > 5 && from.compare(from.size() - 5, 5, door) == 0)
        waiting = waiting || queued;
      // The server's end: from the door's port to the test's.
      if (from != remote || to != local) continue;
      found = true;
      unread = queued;
    }
    if (found && !unread && !waiting) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

struct Answer {
  int status = 0;
  std::string head;  // the status line and headers
};

// What comes on `fd` until `enough` says so of it, the server closes or
// ten seconds pass (a bound, not a limit under test).
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& enough) {
  std::string got;
  while (!enough(got)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) break;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// One request on a connection of its own; its answer's head.
Answer Request(std::uint16_t port, const std::string& request, const char* source = "127.0.0.1") {
  const int fd = Connect(port, source);
  Answer answer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    const std::string got = ReadUntil(
        fd, [](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; });
    answer.head = got.substr(0, got.find("\r\n\r\n"));
    if (answer.head.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(answer.head.substr(9, 3));
  }
  ::close(fd);
  return answer;
}

std::string LoginRequest(const std::string& secret) {
  const std::string body = "secret=" + secret;
  return "POST /panel/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

Answer Login(std::uint16_t port, const std::string& secret, const char* source = "127.0.0.1") {
  return Request(port, LoginRequest(secret), source);
}

// The status of every answer that comes on `fd` until the server closes it.
std::vector<int> StatusesUntilClosed(int fd) {
  const std::string got = ReadUntil(fd, [](const std::string&) { return false; });
  std::vector<int> statuses;
  for (auto at = got.find("HTTP/1.1 "); at != std::string::npos;
       at = got.find("HTTP/1.1 ", at + 9)) {
    if (at == 0 || got[at - 1] == '\n') statuses.push_back(std::stoi(got.substr(at + 9, 3)));
  }
  return statuses;
}

// "qv_session=..." from a login's answer.
std::string Cookie(const Answer& login) {
  const std::size_t at = login.head.find("Set-Cookie: ");
  if (at == std::string::npos) return {};
  return login.head.substr(at + 12, login.head.find(';', at) - at - 12);
}

int Panel(std::uint16_t port, const std::string& cookie) {
  return Request(port, "GET /panel/ HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n")
      .status;
}

// A server with the secret and the HTTP door, on a manual clock.
struct Served {
  explicit Served(server::WebLimits limits = {}) {
    NeedQt();
    server::ServerConfig config = test::ConfigWithSecret(kSecret);
    config.clock = clock.Function();
    server = std::make_unique<TestServer>(
        config, TestServer::SimulatedSession(),
        [this, limits](server::BoardServer& s, std::ostream& log) {
          server::WebSettings web;
          web.secret = kSecret;
          web.limits = limits;
          web.clock = clock.Function();
          web.allowed_at = [&s](const std::string& source) { return s.SecretAllowedAt(source); };
          web.failed = [&s](const std::string& source) { return s.SecretFailed(source); };
          server::SiteFacts facts;
          facts.secret = true;
          auto door = std::make_unique<server::HttpDoor>(
              s, log, facts, [&s] { return s.LockOwner(); }, std::move(web));
          if (const std::string off = door->Start("127.0.0.1", 0); !off.empty())
            ADD_FAILURE() << off;
          http_port = door->Port();
          s.OnLockChange([d = door.get()](const std::string& holder) { d->LockChanged(holder); });
          std::vector<std::unique_ptr<server::Door>> doors;
          doors.push_back(std::move(door));
          return doors;
        });
  }
  void Advance(std::chrono::milliseconds by) { test::Advance(*server, clock, by); }

  ManualClock clock;
  std::uint16_t http_port = 0;
  std::unique_ptr<TestServer> server;
};

// Runs this thread's Qt events until `done` (at most ten seconds: a bound,
// not a limit under test).
bool Pump(const std::function<bool()>& done) {
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < bound) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return done();
}

// A connection that sends nothing closes when it has been silent for the
// idle limit, by the server's clock; one that sent a part of its request
// later closes as much later.
TEST(HttpDoor, AConnectionSilentForTheIdleLimitClosesAtItAndNotBefore) {
  server::WebLimits limits;
  limits.http_idle = 60s;
  limits.http_head = 120s;  // the idle limit's test: the head's comes later
  Served s(limits);
  const int silent = Connect(s.http_port), slow = Connect(s.http_port);
  ASSERT_TRUE(ReadByTheDoor(silent));
  ASSERT_TRUE(ReadByTheDoor(slow));
  s.Advance(30s);
  const std::string part = "GET /panel/login.html HTTP/1.1\r\nHost: 127.0";
  ASSERT_EQ(::send(slow, part.data(), part.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(part.size()));
  ASSERT_TRUE(ReadByTheDoor(slow));
  s.Advance(29999ms);
  EXPECT_FALSE(Closed(silent)) << "silent for 59.999 s";
  s.Advance(1ms);
  EXPECT_TRUE(Closed(silent)) << "silent for 60 s";
  EXPECT_FALSE(Closed(slow)) << "its last bytes came 30 s ago";
  s.Advance(29999ms);
  EXPECT_FALSE(Closed(slow));
  s.Advance(1ms);
  EXPECT_TRUE(Closed(slow));
  ::close(silent);
  ::close(slow);
  EXPECT_EQ(
      Request(s.http_port, "GET /panel/login.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status, 200)
      << "a new connection is served";
}

// A request's line and headers must be in within the head limit from their
// first byte, however often bytes come (slowloris): at 9.999 s the request
// may still finish, at 10 s it gets 408 and the connection closes. A
// request that finished in time is answered, and the next one's time
// starts with its own first byte.
TEST(HttpDoor, ARequestHeadSlowerThanItsLimitIsRefusedAtItAndNotBefore) {
  server::WebLimits limits;
  limits.http_head = 10s;
  Served s(limits);
  const int slow = Connect(s.http_port), in_time = Connect(s.http_port);
  auto send = [](int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  };
  send(slow, "GET /panel/login.html HTTP/1.1\r\n");
  send(in_time, "GET /panel/login.css HTTP/1.1\r\n");
  // Their heads' time starts as the door reads their first bytes.
  ASSERT_TRUE(ReadByTheDoor(slow));
  ASSERT_TRUE(ReadByTheDoor(in_time));
  for (int i = 0; i < 4; ++i) {
    s.Advance(2s);
    send(slow, "X-Drip: 1\r\n");  // never silent for long
    send(in_time, "X-Drip: 1\r\n");
  }
  s.Advance(1999ms);
  EXPECT_FALSE(Closed(slow)) << "9.999 s into its head";
  send(in_time, "Host: 127.0.0.1\r\n\r\n");
  std::string got;
  for (char chunk[4096]; got.find("\r\n\r\n") == std::string::npos;) {
    pollfd p{in_time, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);  // a bound, not a limit under test
    const ssize_t n = ::recv(in_time, chunk, sizeof chunk, 0);
    ASSERT_GT(n, 0);
    got.append(chunk, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u) << got;
  s.Advance(1ms);
  char head[64] = {};
  pollfd p{slow, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_GT(::recv(slow, head, sizeof head - 1, 0), 0);
  EXPECT_EQ(std::string(head).rfind("HTTP/1.1 408 ", 0), 0u) << head;
  s.Advance(9999ms);
  EXPECT_FALSE(Closed(in_time)) << "between requests: the idle limit, not the head's";
  ::close(slow);
  ::close(in_time);
}

// One address has its share of the door's connections and no more; another
// address is still served meanwhile, and the share is free again once its
// connections end.
TEST(HttpDoor, OneAddressTakesItsShareOfTheConnectionsAndTheOthersAreStillServed) {
  server::WebLimits limits;
  limits.connections = 4;
  limits.connections_per_address = 2;
  Served s(limits);
  const int a = Connect(s.http_port, "127.0.0.1"), b = Connect(s.http_port, "127.0.0.1");
  const int third = Connect(s.http_port, "127.0.0.1");
  pollfd closing{third, POLLIN, 0};
  ASSERT_EQ(::poll(&closing, 1, 10000), 1);  // a bound, not a limit under test
  EXPECT_TRUE(Closed(third)) << "the address's third connection";
  EXPECT_FALSE(Closed(a));
  const int other = Connect(s.http_port, "127.0.0.2");
  const std::string get = "GET /panel/login.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(other, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
  char head[16] = {};
  pollfd p{other, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_GT(::recv(other, head, sizeof head - 1, 0), 0);
  EXPECT_EQ(std::string(head).rfind("HTTP/1.1 200", 0), 0u) << head;
  ::close(third);
  ::close(a);
  ::close(b);
  ::close(other);
  // The server sees them go in its own time: a bounded number of tries.
  int status = 0;
  for (int i = 0; i < 200 && status != 200; ++i) {
    status = Request(s.http_port, get).status;
  }
  EXPECT_EQ(status, 200) << "the share is free again";
}

// A session ends when unused for its idle time and, used or not, at its
// lifetime; a millisecond before either it still opens the panel.
TEST(HttpDoor, ASessionEndsAtItsIdleTimeAndAtItsLifetimeAndNotBefore) {
  server::WebLimits limits;
  limits.sessions.idle = 1000ms;
  limits.sessions.lifetime = 2500ms;
  Served s(limits);
  const std::string used = Cookie(Login(s.http_port, kSecret));
  const std::string unused = Cookie(Login(s.http_port, kSecret));
  ASSERT_FALSE(used.empty());
  ASSERT_NE(used, unused);
  EXPECT_EQ(Panel(s.http_port, "qv_session=nothing"), 303) << "no session: to the login";
  s.clock.Advance(999ms);
  EXPECT_EQ(Panel(s.http_port, used), 200) << "unused for 999 ms";
  s.clock.Advance(1ms);
  EXPECT_EQ(Panel(s.http_port, unused), 303) << "unused for 1000 ms";
  EXPECT_EQ(Panel(s.http_port, used), 200) << "used 1 ms ago";
  s.clock.Advance(999ms);
  EXPECT_EQ(Panel(s.http_port, used), 200) << "1999 ms old";
  s.clock.Advance(500ms);
  EXPECT_EQ(Panel(s.http_port, used), 200) << "2499 ms old";
  s.clock.Advance(1ms);
  EXPECT_EQ(Panel(s.http_port, used), 303) << "2500 ms old";
  EXPECT_FALSE(Cookie(Login(s.http_port, kSecret)).empty()) << "a new login is one";
}

// A page that only listens keeps no session alive: its socket closes as
// the session ends, and not before (it still hears of the lock another
// client takes a millisecond earlier).
TEST(HttpDoor, AListeningPagesSocketClosesAsItsSessionEndsAndNotBefore) {
  server::WebLimits limits;
  limits.sessions.idle = 1000ms;
  Served s(limits);
  const std::string cookie = Cookie(Login(s.http_port, kSecret));
  QWebSocket page(QString("http://127.0.0.1:%1").arg(s.http_port));
  std::vector<std::string> frames;
  QObject::connect(&page, &QWebSocket::textMessageReceived,
                   [&](const QString& text) { frames.push_back(text.toStdString()); });
  QNetworkRequest request(QUrl(QString("ws://127.0.0.1:%1/panel/ws").arg(s.http_port)));
  request.setRawHeader("Cookie", QByteArray::fromStdString(cookie));
  page.open(request);
  ASSERT_TRUE(Pump([&] { return !frames.empty(); })) << "the page's first frame";
  s.Advance(999ms);
  RawClient other(s.server->Port());
  other.Send(std::string("SYST:PASS \"") + kSecret + "\"\n");
  EXPECT_EQ(other.Query("SYST:LOCK:REQ?"), "1");
  EXPECT_TRUE(Pump([&] { return frames.back().find("\"event\":\"lock\"") != std::string::npos; }))
      << "open at 999 ms: " << frames.back();
  s.Advance(1ms);
  ASSERT_TRUE(Pump([&] { return page.state() == QAbstractSocket::UnconnectedState; }))
      << "closed at 1000 ms";
  EXPECT_EQ(page.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
  EXPECT_EQ(page.closeReason().toStdString(), "the session ended: log in again");
}

// A wrong secret at the login makes the address wait (500 ms first): the
// right secret is refused with 429 until then, and so is a raw-socket
// connection from the address; at the end of the wait both get in.
TEST(HttpDoor, AWrongSecretAtTheLoginMakesTheAddressWaitOnEveryDoorUntilTheBackOffEnds) {
  Served s;
  const Answer wrong = Login(s.http_port, "guess");
  EXPECT_EQ(wrong.status, 403) << wrong.head;
  s.clock.Advance(499ms);
  const Answer early = Login(s.http_port, kSecret);
  EXPECT_EQ(early.status, 429) << early.head;
  EXPECT_NE(early.head.find("Retry-After: 1"), std::string::npos) << early.head;
  {
    RawClient raw(s.server->Port());
    EXPECT_TRUE(raw.Closed()) << "the raw socket refuses the address too";
  }
  s.clock.Advance(1ms);
  const Answer now = Login(s.http_port, kSecret);
  EXPECT_EQ(now.status, 303) << now.head;
  EXPECT_FALSE(Cookie(now).empty());
  RawClient raw(s.server->Port());
  raw.Send(std::string("SYST:PASS \"") + kSecret + "\"\n");
  EXPECT_EQ(raw.Query("*OPC?"), "1") << "and the raw socket serves it";
}

// Logins sent ahead, pipelined on one connection or one on each of several,
// are weighed one at a time: each as it is answered, the first with 403 and
// those that come during its wait with 429, unweighed, so the address's
// guesses go no faster than the back-off allows; another address logs in
// meanwhile.
TEST(HttpDoor, LoginsSentAheadAreWeighedNoFasterThanTheBackOffAllows) {
  Served s;
  const std::string weighed = "wrong secret at the login";
  const int pipelined = Connect(s.http_port);
  const std::string three = LoginRequest("guess") + LoginRequest("guess") + LoginRequest("guess");
  ASSERT_EQ(::send(pipelined, three.data(), three.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(three.size()));
  std::vector<int> apart;
  for (int i = 0; i < 4; ++i) {
    apart.push_back(Connect(s.http_port));
    const std::string one = LoginRequest("guess");
    ASSERT_EQ(::send(apart.back(), one.data(), one.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(one.size()));
  }
  std::vector<int> statuses = StatusesUntilClosed(pipelined);
  ::close(pipelined);
  for (const int fd : apart) {
    ::shutdown(fd, SHUT_WR);  // the answer, then the end
    for (const int status : StatusesUntilClosed(fd)) statuses.push_back(status);
    ::close(fd);
  }
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 403), 1) << "one guess weighed";
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429),
            static_cast<long>(statuses.size()) - 1)
      << "the others are refused for the wait";
  EXPECT_EQ(s.server->CountInLog(weighed), 1u) << s.server->Log();
  EXPECT_EQ(Login(s.http_port, kSecret, "127.0.0.2").status, 303) << "another address logs in";

  // Its waits: 500 ms, then 1 s (the log rounds up to whole seconds).
  for (const auto wait : {500ms, 1000ms}) {
    s.Advance(wait - 1ms);
    EXPECT_EQ(Login(s.http_port, "guess").status, 429) << "1 ms before " << wait.count() << " ms";
    s.Advance(1ms);
    EXPECT_EQ(Login(s.http_port, "guess").status, 403) << "at " << wait.count() << " ms";
  }
  EXPECT_EQ(s.server->CountInLog(weighed), 3u) << s.server->Log();
  EXPECT_EQ(s.server->CountInLog("127.0.0.1 waits 2 s"), 1u) << "its wait doubles\n"
                                                             << s.server->Log();
}

// The end of the door's thread as the test sees it: the destructor of an
// object of the thread's own (thread_local) waits at `open`, then notes
// whether Close had returned meanwhile.
struct ThreadEnd {
  std::atomic<bool> ending{false}, open{false}, close_returned{false}, returned_first{false};
  std::atomic<bool> ended{false};
  std::atomic<pid_t> closer{0};
};
ThreadEnd* watched_end = nullptr;

struct EndWitness {
  ~EndWitness() {
    ThreadEnd& end = *watched_end;
    end.ending = true;
    end.open.wait(false);
    end.returned_first = end.close_returned.load();
    end.ended = true;
  }
};

// The state letter of thread `tid` of this process ('S': asleep, waiting); '?' once it has gone.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// Close returns only once the door's thread has ended, its thread-local
// objects destroyed: a server's process exits right after, and the exit's
// cleanup (OpenSSL's, which frees every thread's state) must not meet the
// thread still ending. The thread's end is held until Close has returned or
// its caller waits asleep for it.
TEST(HttpDoor, CloseReturnsOnlyAfterTheDoorsThreadHasWhollyEnded) {
  NeedQt();
  ThreadEnd end;
  watched_end = &end;
  std::ostringstream log;
  server::BoardServer board(test::ConfigWithSecret(kSecret), log, {});
  server::WebSettings web;
  web.secret = kSecret;
  const auto test_thread = std::this_thread::get_id();
  web.clock = [test_thread] {
    if (std::this_thread::get_id() != test_thread) {
      thread_local EndWitness witness;
      (void)witness;
    }
    return std::chrono::steady_clock::time_point{};
  };
  server::HttpDoor door(
      board, log, {}, [] { return std::string(); }, std::move(web));
  ASSERT_EQ(door.Start("127.0.0.1", 0), "");
  // A request: the door's thread reads the clock, and so has a witness.
  const Answer identification =
      Request(door.Port(), "GET /lxi/identification HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_EQ(identification.status, 200) << identification.head;
  std::thread closer([&] {
    end.closer = static_cast<pid_t>(::gettid());
    door.Close();
    end.close_returned = true;
  });
  // Bounds, not limits under test.
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (!end.ending && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(end.ending) << "the door's thread did not end";
  while (!end.close_returned && !(end.closer && ThreadState(end.closer) == 'S') &&
         std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(1ms);
  }
  end.open = true;
  end.open.notify_all();
  closer.join();
  while (!end.ended && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(end.ended);
  EXPECT_FALSE(end.returned_first) << "Close returned while the door's thread was still ending";
  watched_end = nullptr;
}

}  // namespace
}  // namespace qv
