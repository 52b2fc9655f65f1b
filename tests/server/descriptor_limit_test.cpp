// qv4183-server out of file descriptors (prlimit --nofile): a connection it
// has no descriptor for is closed at once and logged, the clients it has
// keep being served, and its loop does not spin: while the board works
// through a long message with connections left waiting, the loop's thread
// uses a small share of the board thread's CPU time (a bound on a ratio of
// counts, not on wall time). A client that goes frees a slot again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support/board_server_fixture.h"
#include "support/server_process.h"
#include "support/temp_files.h"

namespace qv {
namespace {

// Clock ticks a thread has run (user and system), from /proc.
long Ticks(const std::filesystem::path& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(DescriptorLimit, AConnectionBeyondItIsClosedAndTheLoopDoesNotSpin) {
  if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers test memory through a pipe of their own (UBSan's check of
  // each virtual call's object among them): with every descriptor taken, as
  // here on purpose, that check fails and reports a sound call as invalid.
  GTEST_SKIP() << "the sanitizers need descriptors this test takes away";
#endif
  test::TempDir dir;
  test::ServerProcess server(
      "/usr/bin/prlimit",
      {"--nofile=16", QV_SERVER_BINARY, "--simulate", "--delay", "1", "--max-clients", "100"},
      dir / "server.log");
  std::vector<std::unique_ptr<test::RawClient>> clients;
  bool refused = false;
  for (int i = 0; i < 20 && !refused; ++i) {
    clients.push_back(std::make_unique<test::RawClient>(server.Port()));
    refused = clients.back()->Query("*OPC?") != "1";
  }
  ASSERT_TRUE(refused) << "16 descriptors hold fewer than 20 clients";
  EXPECT_TRUE(clients.back()->Closed());
  clients.pop_back();
  ASSERT_GE(clients.size(), 2u);
  const std::string log = test::ReadFile(dir / "server.log");
  EXPECT_NE(log.find("refused a connection: no descriptor is free"), std::string::npos) << log;

  // Connections wait while the board works through a long message.
  std::vector<std::unique_ptr<test::RawClient>> waiting;
  for (int i = 0; i < 4; ++i) waiting.push_back(std::make_unique<test::RawClient>(server.Port()));
  const auto task = std::filesystem::path("/proc") / std::to_string(server.Pid()) / "task";
  std::filesystem::path board_thread;
  for (const auto& entry : std::filesystem::directory_iterator(task)) {
    if (entry.path().filename() != std::to_string(server.Pid())) board_thread = entry.path();
  }
  ASSERT_FALSE(board_thread.empty());
  const auto loop_stat = task / std::to_string(server.Pid()) / "stat";
  const long loop_before = Ticks(loop_stat), board_before = Ticks(board_thread / "stat");
  std::string message = "*OPC?";
  for (int i = 0; i < 2500; ++i) message += ";:MEM:SMEM:DATA? 1,132";
  clients.front()->Send(message + "\n");
  const auto answer = clients.front()->Line(std::chrono::seconds(60));
  ASSERT_TRUE(answer.has_value());
  const long loop = Ticks(loop_stat) - loop_before;
  const long board = Ticks(board_thread / "stat") - board_before;
  EXPECT_GT(board, 0);
  EXPECT_LE(loop, 2 + board / 4) << "loop " << loop << " ticks against the board's " << board;
  for (auto& w : waiting) EXPECT_TRUE(w->Closed()) << "told at once, not left waiting";

  // A client that goes frees its descriptor for the next, once the server
  // has seen it go.
  auto gone = [&] {
    const std::string text = test::ReadFile(dir / "server.log");
    std::size_t count = 0;
    for (auto at = text.find(": disconnected"); at != std::string::npos;
         at = text.find(": disconnected", at + 1))
      ++count;
    return count;
  };
  const std::size_t before = gone();
  clients.pop_back();
  for (int i = 0; i < 1000 && gone() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(gone(), before);
  test::RawClient next(server.Port());
  EXPECT_EQ(next.Query("*OPC?"), "1");
  EXPECT_EQ(clients.front()->Query("*OPC?"), "1");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace qv
