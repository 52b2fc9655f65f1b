// What a guesser meets, on an injected clock: the wait per source address
// after wrong secrets, and the log kept short while strangers flood it.

#include <gtest/gtest.h>

#include "server/log_limiter.h"
#include "server/secret_backoff.h"

namespace qv::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The steps share one SecretBackoff and must run in order, since each wait follows from the
// failures before it. Each of the first five failures comes just as the previous wait ends: at 500
// ms the wait becomes 1 s, which ends at 1500 ms.
TEST(SecretBackoff, EachWrongSecretDoublesItsSourcesWaitUpToALimitAndIsForgottenLater) {
  // In order: the first wait, the longest wait, the quiet time after which a source is forgotten,
  // and the number of sources kept.
  SecretBackoff backoff({500ms, 4s, 10min, 4096});
  const Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;  // from t0
    const char* source;
    std::chrono::milliseconds wait;
  };
  const Step steps[] = {
      {0ms, "10.0.0.1", 500ms},
      {500ms, "10.0.0.1", 1s},
      {1500ms, "10.0.0.1", 2s},
      {3500ms, "10.0.0.1", 4s},
      {7500ms, "10.0.0.1", 4s},             // at the limit
      {7500ms, "10.0.0.2", 500ms},          // another address starts afresh
      {7500ms + 10min, "10.0.0.1", 500ms},  // quiet for `forget`: forgotten
  };
  for (const Step& s : steps) {
    // Failed records the failure as well as returning the wait, so it is called once a step and
    // before AllowedAt, which must then give the end of that wait.
    EXPECT_EQ(backoff.Failed(s.source, t0 + s.at), s.wait) << s.source << " at " << s.at.count();
    EXPECT_EQ(backoff.AllowedAt(s.source, t0 + s.at), t0 + s.at + s.wait);
  }
  const auto now = t0 + 7500ms + 10min;
  EXPECT_EQ(backoff.AllowedAt("10.0.0.3", now), now) << "an address that never failed";
  // The last step failed at `now` with a wait of 500 ms. Once a wait is over, AllowedAt gives back
  // the time it was asked about, not an earlier one.
  EXPECT_EQ(backoff.AllowedAt("10.0.0.1", now + 500ms), now + 500ms) << "its wait is over";

  // A first wait of zero turns the waiting off, as doubling zero leaves zero.
  SecretBackoff none({0ms, 4s, 10min, 4096});
  EXPECT_EQ(none.Failed("10.0.0.1", t0), 0ms);
  EXPECT_EQ(none.AllowedAt("10.0.0.1", t0), t0);
}

TEST(SecretBackoff, AFullTableForgetsTheSourceThatFailedLongestAgo) {
  // Room for two sources, so the third to fail pushes one out.
  SecretBackoff backoff({1s, 1min, 1h, 2});
  const Clock::time_point t0{};
  backoff.Failed("a", t0);
  backoff.Failed("b", t0 + 1s);
  backoff.Failed("c", t0 + 2s);  // no room: "a" goes
  EXPECT_EQ(backoff.AllowedAt("a", t0 + 2s), t0 + 2s);
  EXPECT_EQ(backoff.AllowedAt("b", t0 + 2s), t0 + 2s);  // its one second is over
  // Had b been pushed out instead of a, this would count as a first failure and give 1 s.
  EXPECT_EQ(backoff.Failed("b", t0 + 3s), 2s) << "b was kept: its second failure";
  EXPECT_EQ(backoff.Failed("c", t0 + 3s), 2s);
}

// A client gets a new port with each connection, so the port must go for its failures to add up.
// The brackets go too, but the zone after % stays.
TEST(SecretBackoff, TheSourceIsThePeersAddressWithoutItsPort) {
  EXPECT_EQ(SourceOf("127.0.0.1:40212"), "127.0.0.1");
  EXPECT_EQ(SourceOf("[::1]:40212"), "::1");
  EXPECT_EQ(SourceOf("[fe80::1%eth0]:5025"), "fe80::1%eth0");
}

TEST(LogLimiter, ABurstGoesOutThenTheRateAndTheDroppedAreCountedInOneLine) {
  // A burst of three lines, then two a second, which is one new allowance every 500 ms.
  LogLimiter limiter(3, 2);
  const Clock::time_point t0{};
  int allowed = 0;
  // Ten tries at the same instant: three pass and seven are counted as dropped, the number the
  // note gives below.
  for (int i = 0; i < 10; ++i) allowed += limiter.Allow(t0);
  EXPECT_EQ(allowed, 3) << "the burst";
  EXPECT_EQ(limiter.DroppedNote(t0), "") << "no room yet even for the note";
  EXPECT_EQ(limiter.NoteDueAt(), t0 + 500ms);
  EXPECT_EQ(limiter.DroppedNote(t0 + 500ms),
            "7 log lines about clients without the secret dropped (at most 2 a second)");
  EXPECT_EQ(limiter.DroppedNote(t0 + 500ms), "") << "said once";
  // With no dropped line to report, no note is due, which is shown as the latest possible time.
  EXPECT_EQ(limiter.NoteDueAt(), Clock::time_point::max());
  // This refusal is itself a dropped line, and it is the one that the note at 2 s reports.
  EXPECT_FALSE(limiter.Allow(t0 + 500ms)) << "the note took that allowance";
  EXPECT_TRUE(limiter.Allow(t0 + 1s));
  EXPECT_EQ(limiter.DroppedNote(t0 + 2s),
            "1 log line about clients without the secret dropped (at most 2 a second)");
  allowed = 0;
  for (int i = 0; i < 10; ++i) allowed += limiter.Allow(t0 + 1h);
  EXPECT_EQ(allowed, 3) << "a quiet hour refills the burst, no more";
}

}  // namespace
}  // namespace qv::server
