// The web pages' sessions on a clock of the test's own, and the port
// operations' feed for them.

#include "server/web_sessions.h"

#include <gtest/gtest.h>

#include <set>

#include "backends/recording_backend.h"
#include "link/lpt_names.h"
#include "link/spi.h"
#include "server/ops_feed.h"
#include "server/web_hosts.h"

namespace qv {
namespace {

using server::SessionRules;
using server::WebSessions;
using namespace std::chrono_literals;

// The Host names a request may give: the address it came in on, the
// loopback names on loopback only, the configured names; each with the
// door's port or none, any case.
TEST(WebHosts, AHostIsServedOnlyWhenItNamesThisServer) {
  const server::WebHosts hosts({"Bench-PC", "bench-pc.local"});
  struct Case {
    const char* host;
    const char* local;
    bool served;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"localhost:8080", "127.0.0.1", true},
      {"LocalHost", "::ffff:127.0.0.1", true},
      {"[::1]:8080", "::1", true},
      {"localhost:8081", "127.0.0.1", false},  // another port
      {"localhost", "192.168.1.20", false},    // loopback names only on loopback
      {"192.168.1.20:8080", "192.168.1.20", true},
      {"192.168.1.21", "192.168.1.20", false},
      {"[fe80::1]:8080", "fe80::1", true},
      {"bench-pc", "192.168.1.20", true},
      {"BENCH-PC.local:8080", "192.168.1.20", true},
      {"bench-pc.evil.example", "127.0.0.1", false},
      {"evil.example:8080", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {":8080", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hosts.Names(c.host, c.local, 8080), c.served) << c.host << " on " << c.local;
  }
  EXPECT_FALSE(server::MachineNames(true).empty());
  EXPECT_EQ(server::MachineNames(true).back().substr(server::MachineNames(true).back().size() - 6),
            ".local");
}

TEST(WebSessions, TokensAreRandom128BitHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string token = server::RandomToken();
    // 32 hex digits of four bits each make the 128 bits.
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(WebSessions, ASessionEndsUnusedAfterIdleAndInAllAfterItsLifetime) {
  // At most three sessions, 30 minutes unused, two hours in all. The time is an argument of each
  // call, so hours pass here without waiting.
  WebSessions sessions(SessionRules{3, 30min, 2h});
  const auto t0 = WebSessions::Clock::time_point{} + 1h;
  const std::string a = *sessions.Create(t0);
  const auto csrf = sessions.Use(a, t0);
  ASSERT_TRUE(csrf);
  EXPECT_NE(*csrf, a) << "the CSRF token is not the cookie's";
  EXPECT_EQ(sessions.Use(a, t0 + 29min), csrf) << "used: its idle time starts again";
  EXPECT_TRUE(sessions.Use(a, t0 + 58min));
  // The last use was at 58 minutes, so 87 is 29 minutes unused and 89 is 31. Had this call counted
  // as a use, the session would still live at 89.
  EXPECT_TRUE(sessions.Alive(a, t0 + 87min));
  EXPECT_FALSE(sessions.Alive(a, t0 + 89min)) << "asking whether it lives does not use it";
  EXPECT_FALSE(sessions.Use(a, t0 + 89min)) << "30 minutes unused";
  const std::string b = *sessions.Create(t0);
  // Uses at 0, 20 and so on to 100 minutes keep it from idling. At 120 it has been unused for only
  // 20, so it is the lifetime that ends it, at exactly two hours.
  for (auto t = t0; t < t0 + 2h; t += 20min) EXPECT_TRUE(sessions.Use(b, t));
  EXPECT_FALSE(sessions.Use(b, t0 + 2h)) << "its lifetime is over however it is used";
}

TEST(WebSessions, AtMostTheLimitLiveAndAnEndedOneMakesRoom) {
  WebSessions sessions(SessionRules{2, 30min, 12h});
  const auto t0 = WebSessions::Clock::time_point{} + 1h;
  const auto a = sessions.Create(t0), b = sessions.Create(t0);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(sessions.Create(t0)) << "two are live";
  // Ending a session frees its place at once: the next Create takes it, and ten minutes later both
  // places are still held.
  sessions.End(*a);
  EXPECT_FALSE(sessions.Use(*a, t0));
  EXPECT_TRUE(sessions.Create(t0));
  EXPECT_FALSE(sessions.Create(t0 + 10min));
  // Both sessions were last touched at t0, 31 minutes ago, so expired ones must be cleared before
  // the limit is applied. Only the new one is then live.
  EXPECT_TRUE(sessions.Create(t0 + 31min)) << "the idle ones expired";
  EXPECT_EQ(sessions.Live(t0 + 31min), 1u);
}

TEST(WebSessions, OnlyTheWholeTokenOpensASession) {
  WebSessions sessions;
  const auto t0 = WebSessions::Clock::time_point{} + 1h;
  const std::string token = *sessions.Create(t0);
  // Nothing, one digit short, one too long, the right length but all zeros, and the token rotated
  // by one digit, which has the right digits in the wrong order.
  for (const std::string& guess : {std::string(), token.substr(0, 31), token + "0",
                                   std::string(32, '0'), token.substr(1) + token[0]}) {
    EXPECT_FALSE(sessions.Use(guess, t0)) << guess;
  }
  EXPECT_TRUE(sessions.Use(token, t0));
}

TEST(WebSessions, CookieValuesAreFoundByTheirWholeName) {
  const struct {
    const char* header;
    const char* value;
  } cases[] = {
      {"qv_session=abc", "abc"},
      {"a=1; qv_session=abc; b=2", "abc"},
      {"xqv_session=abc", ""},
      {"qv_session_old=abc; qv_session=def", "def"},
      {"", ""},
      {"qv_session", ""},
  };
  // A cookie that is absent or has no "=" gives an empty value.
  for (const auto& c : cases) EXPECT_EQ(server::CookieValue(c.header, "qv_session"), c.value);
}

// The feed decodes only while somebody listens, holds at most its bound,
// and says how many it dropped.
TEST(OpsFeed, LinesAreTheSpiLogsTheBufferIsBoundedAndDropsAreCounted) {
  server::OpsFeed feed(4);
  // One register write of 0x20 to RegSetup, as the link sends it.
  RecordingBackend port;
  feed.SetInner(&port);
  // The binding lasts for one call of the lambda. BeginAction gives the name that follows the tab
  // in the decoded line.
  auto write_setup = [&feed] {
    PortBinding bound(feed);
    feed.BeginAction("reg-write");
    SPIWrite(kLPT1, 1, 0x00, {0x20, 0, 0, 0}, 1);
  };
  // Starts at 99 to show that Take sets the count even when it returns nothing.
  std::size_t dropped = 99;
  write_setup();
  EXPECT_TRUE(feed.Take(10, dropped).empty()) << "nobody listens: nothing decoded";
  EXPECT_EQ(dropped, 0u);
  feed.Listen(true);
  write_setup();
  const auto lines = feed.Take(10, dropped);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "W 0x00 RegSetup 20 00100000\treg-write");
  // The take before left the feed empty, so seven lines against a bound of four drop 3.
  for (int i = 0; i < 7; ++i) write_setup();
  EXPECT_EQ(feed.Take(10, dropped).size(), 4u);
  EXPECT_EQ(dropped, 3u);
  for (int i = 0; i < 3; ++i) write_setup();
  // Taking one of three held lines counts the other two as dropped. The 3 reported before are not
  // counted again.
  EXPECT_EQ(feed.Take(1, dropped).size(), 1u) << "the newest";
  EXPECT_EQ(dropped, 2u);
}

}  // namespace
}  // namespace qv
