// qv4183-server told to stop (TERM) while a client's long message runs: the
// running unit ends and the message is answered as far as it ran, the units
// queued that need the board are refused with an error the client can
// read, those answered from the server's own state still answer, and the
// server exits 0.

#include <gtest/gtest.h>

#include <csignal>

#include "support/board_server_fixture.h"
#include "support/server_process.h"
#include "support/temp_files.h"

namespace qv {
namespace {

TEST(ServerStop, TermMidMessageAnswersTheRunningUnitAndRefusesWhatIsQueued) {
  test::TempDir dir;
  test::ServerProcess server(QV_SERVER_BINARY, {"--simulate", "--delay", "1"}, dir / "server.log");
  test::RawClient a(server.Port()), b(server.Port());
  ASSERT_EQ(b.Query("REG:VAL 31,0;VAL? 31"), "0");
  const int units = 2500;  // 1.7 s of the board, in a message within the 64 KiB limit
  std::string message = "REG:VAL 31,1";
  for (int i = 0; i < units; ++i) message += ";:MEM:SMEM:DATA? 1,132";
  a.Send(message + ";:REG:VAL 31,2;VAL? 31\nSYST:ERR?\n*IDN?\nREG:VAL? 31\n");
  std::string seen = "0";
  for (int tries = 0; seen == "0" && tries < 100000; ++tries) seen = b.Query("REG:VAL? 31");
  ASSERT_EQ(seen, "1") << "a's message has begun and has most of its units ahead";
  ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);

  std::vector<std::string> lines;
  while (auto line = a.Line()) lines.push_back(*line);
  ASSERT_FALSE(lines.empty());
  // The long message's answers as far as it ran (none when it stopped
  // before its first query), then the refusal, then *IDN?; the last
  // register read is refused and answers nothing.
  const std::string refused = "-310,\"System error; the server stops: this unit did not run\"";
  const auto at = std::find(lines.begin(), lines.end(), refused);
  ASSERT_NE(at, lines.end()) << lines.front().substr(0, 200);
  ASSERT_LE(at - lines.begin(), 1);
  if (at != lines.begin()) {
    const std::string& partial = lines.front();
    EXPECT_LT(std::count(partial.begin(), partial.end(), ';'), units - 1);
    EXPECT_EQ(partial.find(";2"), std::string::npos) << "its last units did not run";
  }
  ASSERT_EQ(lines.end() - at, 2);
  EXPECT_EQ(at[1].rfind("QV4183,qv4183-server,", 0), 0u) << at[1];
  EXPECT_TRUE(b.Closed());
  EXPECT_EQ(server.Stop(), 0);
  const std::string log = test::ReadFile(dir / "server.log");
  EXPECT_NE(log.find("stopping: refused 2 unit(s) that were waiting for the board"),
            std::string::npos)
      << log;
}

TEST(ServerStop, WithSimStateARestartKeepsTheSimulatedChip) {
  test::TempDir dir;
  const std::string chip = (dir / "chip").string();
  const std::vector<std::string> options{"--simulate", "--delay", "1", "--sim-state", chip};
  {
    test::ServerProcess server(QV_SERVER_BINARY, options, dir / "first.log");
    test::RawClient client(server.Port());
    ASSERT_EQ(client.Query("MEM:SMEM:VAL 40,123;VAL? 40;:REG:VAL 31,77;VAL? 31"), "123;77");
    EXPECT_EQ(server.Stop(), 0) << test::ReadFile(dir / "first.log");
  }
  test::ServerProcess again(QV_SERVER_BINARY, options, dir / "second.log");
  test::RawClient client(again.Port());
  EXPECT_EQ(client.Query("MEM:SMEM:VAL? 40;:REG:VAL? 31"), "123;77");
}

}  // namespace
}  // namespace qv
