// The server as a systemd service: the notices a Type=notify unit waits
// for, read from a socket the test binds as NOTIFY_SOCKET; and its log lines
// as they reach the journal, with their priorities.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "server/journal_log.h"
#include "support/server_process.h"
#include "support/temp_files.h"

namespace qv::server {
namespace {

// Three tests that share no state. The first starts the server binary and checks, one datagram at
// a time, what it sends at readiness and at a stop. The second writes lines through a std::ostream
// into a JournalLog and compares the priority and text pairs its callback collects, in order. The
// third gives IsJournalStream an open file with that file's own device and inode numbers, then
// with values that miss.
TEST(ServiceNotice, TheServerSaysReadyOnceItListensAndStoppingWhenTold) {
  test::TempDir dir;
  const std::string path = (dir / "notify").string();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  // std::string::copy writes no terminating null; the zeroed address supplies it, and the strict
  // bound above leaves room for it.
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // One recv takes one whole notice, since datagrams keep their boundaries; a wait of 10 s without
  // one, an error or an empty datagram gives nullopt.
  auto next = [fd]() -> std::optional<std::string> {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::optional(std::string(buffer, static_cast<std::size_t>(n))) : std::nullopt;
  };
  ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  {
    test::ServerProcess server(QV_SERVER_BINARY, {"--simulate", "--delay", "1"}, dir / "log");
    ::unsetenv("NOTIFY_SOCKET");
    const auto ready = next();
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->rfind("READY=1\nSTATUS=serving ", 0), 0u) << *ready;
    EXPECT_NE(ready->find(" on 127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
        << *ready;
    EXPECT_EQ(server.Stop(), 0);
    // The datagram stays queued in the test's socket, so it can still be read after Stop has
    // returned.
    EXPECT_EQ(next().value_or("<none>"), "STOPPING=1\nSTATUS=stopping");
  }
  ::close(fd);
}

TEST(JournalLog, EachLineGoesToTheJournalWithItsPriority) {
  // Declared outside the block because the unfinished last line arrives only as the journal is
  // destroyed, when the callback still writes here.
  std::vector<std::pair<int, std::string>> sent;
  {
    JournalLog journal(
        [&sent](int priority, std::string_view m) { sent.emplace_back(priority, m); });
    std::ostream log(&journal);
    log << "qv4183-server: listening on 127.0.0.1:5025" << std::endl
        << "qv4183-server: 10.0.0.7:40212: refused: no or a wrong secret (1 of 3)\n"
        << "qv4183-server: 10.0.0.7:40212: wrong secret: 10.0.0.7 waits 500 ms\n"
        << "qv4183-server: 10.0.0.7:40212: closed: no secret within 10 s\n"
        << "qv4183-server: 10.0.0.8:40000: fault: the port stopped answering\n"
        << "qv4183-server: 12 log lines about clients without the secret dropped (at most 10 a "
           "second)\n"
        << "qv4183-server: 10.0.0.8:40000: took the lock\n"
        << SD_ERR "qv4183-server: secret file s: not a regular file\n"
        << "qv4183-server: half a line";
  }
  // The program's name is cut from each text. SD_ERR is the prefix "<3>": it sets LOG_ERR for its
  // line and is cut too. The flush by std::endl adds no entry of its own.
  const std::vector<std::pair<int, std::string>> expected = {
      {LOG_INFO, "listening on 127.0.0.1:5025"},
      {LOG_WARNING, "10.0.0.7:40212: refused: no or a wrong secret (1 of 3)"},
      {LOG_WARNING, "10.0.0.7:40212: wrong secret: 10.0.0.7 waits 500 ms"},
      {LOG_WARNING, "10.0.0.7:40212: closed: no secret within 10 s"},
      {LOG_ERR, "10.0.0.8:40000: fault: the port stopped answering"},
      {LOG_WARNING, "12 log lines about clients without the secret dropped (at most 10 a second)"},
      {LOG_INFO, "10.0.0.8:40000: took the lock"},
      {LOG_ERR, "secret file s: not a regular file"},
      {LOG_INFO, "half a line"},  // given when the log ends
  };
  EXPECT_EQ(sent, expected);
}

TEST(JournalLog, StandardErrorIsTheJournalOnlyWhenJournalStreamNamesIt) {
  test::TempDir dir;
  const int fd = ::open((dir / "stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // Device and inode joined by a colon, as systemd writes JOURNAL_STREAM: device 2049 and inode 77
  // give "2049:77", and the value that must fail is "2049:78".
  const std::string it = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  EXPECT_TRUE(IsJournalStream(fd, it.c_str()));
  EXPECT_FALSE(IsJournalStream(fd, other.c_str()));
  EXPECT_FALSE(IsJournalStream(fd, nullptr));
  EXPECT_FALSE(IsJournalStream(fd, ""));
  // Right numbers with a character after them must not match either.
  EXPECT_FALSE(IsJournalStream(fd, (it + "x").c_str()));
  ::close(fd);
}

}  // namespace
}  // namespace qv::server
