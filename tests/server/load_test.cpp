// Eight clients at once, ten thousand queries each, on the simulated board
// over loopback: every query answered right, each client's error queue
// holding its own errors and only those, and the server's memory flat.
// Bounded in count; the ctest timeout bounds its time.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "remote/scpi_connection.h"
#include "support/server_process.h"
#include "support/temp_files.h"

namespace qv {
namespace {

constexpr int kClients = 8;
constexpr int kQueries = 10000;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine: resident memory then
// says nothing; its leak check at the server's exit (status 0) stands in.
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif

TEST(ServerLoad, EightClientsTenThousandQueriesEachAllAnsweredMemoryFlat) {
  test::TempDir dir;
  test::ServerProcess server(QV_SERVER_BINARY, {"--simulate", "--delay", "1"}, dir / "server.log");
  const HostPort where{"127.0.0.1", server.Port()};
  const auto timeout = std::chrono::seconds(30);

  // Each client writes and reads a register of its own (0x18 + k); every
  // tenth query is out of range on purpose, and its error is read back.
  auto client = [&](int k, int from, int to, std::atomic<int>& wrong) {
    ScpiConnection connection(where, timeout);
    const std::string address = std::to_string(0x18 + k);
    for (int i = from; i < to; ++i) {
      if (i % 10 == 9) {
        connection.Send("REG:VAL? " + std::to_string(32 + k), timeout);
        const std::string error = connection.Query("SYST:ERR?;:SYST:ERR:COUN?", timeout);
        if (error !=
            "-222,\"Data out of range; ADDR " + std::to_string(32 + k) + " is outside 0..31\";0")
          ++wrong;
        continue;
      }
      const std::string value = std::to_string((i * 7 + k) % 256);
      if (connection.Query("REG:VAL " + address + "," + value + ";VAL? " + address, timeout) !=
          value)
        ++wrong;
    }
    if (connection.Query("SYST:ERR:COUN?", timeout) != "0") ++wrong;
  };
  auto round = [&](int from, int to) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kClients; ++k) threads.emplace_back(client, k, from, to, std::ref(wrong));
    for (auto& t : threads) t.join();
    return wrong.load();
  };
  // A first tenth settles the allocator; the rest must not grow it.
  EXPECT_EQ(round(0, kQueries / 10), 0);
  const long settled = server.ResidentKiB();
  EXPECT_EQ(round(kQueries / 10, kQueries), 0);
  const long after = server.ResidentKiB();
  ASSERT_GT(settled, 0);
  if (kMemoryTells) {
    EXPECT_LT(after - settled, 1024) << "KiB grown: " << settled << " -> " << after;
  }
  EXPECT_EQ(server.Stop(), 0);
  const std::string log = test::ReadFile(dir / "server.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3 + 2 * 2 * kClients) << log.substr(0, 2000);
}

}  // namespace
}  // namespace qv
