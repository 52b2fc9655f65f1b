#include "support/guess_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qv::test {

void ExpectGuessesWeighedOneWaitApart(TestServer& server, ManualClock& clock, RawClient& other,
                                      int most, std::chrono::milliseconds first,
                                      std::chrono::milliseconds longest) {
  using namespace std::chrono_literals;
  const std::string weighed = "wrong secret: 127.0.0.1 waits";
  auto wait = first;
  for (int n = 1; n <= most; ++n) {
    const auto count = static_cast<std::size_t>(n);
    ASSERT_TRUE(server.WaitForCount(weighed, count)) << "guess " << n << "\n" << server.Log();
    // Its turn on the board comes after every unit queued before it.
    const std::string value = std::to_string(n % 8);
    EXPECT_EQ(other.Query("REG:VAL 31," + value + ";VAL? 31"), value)
        << "another address is served meanwhile";
    EXPECT_EQ(server.CountInLog(weighed), count) << "guesses weighed before their wait was over\n"
                                                 << server.Log();
    if (n == most) break;
    Advance(server, clock, wait - 1ms);
    EXPECT_EQ(server.CountInLog(weighed), count)
        << "1 ms before the wait of " << wait.count() << " ms is over\n"
        << server.Log();
    Advance(server, clock, 1ms);
    wait = std::min(wait * 2, longest);
  }
}

}  // namespace qv::test
