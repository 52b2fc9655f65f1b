// A program that stays open (the window) shares a --sim-state board with
// qv4183ctl runs: the state is loaded before and saved after each action.

#include "session/sim_state_turns.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "device/register_io.h"
#include "link/bit_text.h"
#include "session/port_session.h"
#include "support/shell.h"
#include "support/temp_files.h"

namespace qv {
namespace {

std::string Ctl(const std::string& args, int* status) {
  const test::ShellRun run = test::RunShell(std::string(QV_CTL_BINARY) + " " + args + " 2>&1");
  *status = run.status;
  return run.out;
}

TEST(SimStateTurns, TheWindowAndQv4183ctlTakeTurnsOnOneSimulatedBoard) {
  test::TempDir dir;
  const std::string state = (dir / "board.state").string();
  SessionOptions options;
  options.backend_name = std::string(kSimulatedBackend);
  PortSession session(options);
  SimStateTurns turns(session, state);
  session.AddObserver(&turns);
  ASSERT_TRUE(session.Select(kLPT1));

  ASSERT_TRUE(session.Run("Write", [] { WriteRegister(kLPT1, 0x1F, 0xA5); }).sent);
  int status = -1;
  EXPECT_EQ(Ctl("--simulate --sim-state " + state + " reg-read 1f", &status), "A5\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Ctl("--simulate --sim-state " + state + " reg-write 1f 5a", &status), "");
  EXPECT_EQ(status, 0);

  std::string read;
  session.Run("Read", [&] { read = ReadRegister(kLPT1, 0x1F); });
  EXPECT_EQ(Bin2Int(read), 0x5A) << "the window's next action starts from what qv4183ctl left";
  EXPECT_EQ(turns.Fault().message, "");
  session.RemoveObserver(&turns);
}

TEST(SimStateTurns, AStateThatCannotBeReadIsAFault) {
  test::TempDir dir;
  const auto state = dir / "board.state";
  {
    std::FILE* f = std::fopen(state.c_str(), "w");
    std::fputs("not a chip state\n", f);
    std::fclose(f);
  }
  SessionOptions options;
  options.backend_name = std::string(kSimulatedBackend);
  PortSession session(options);
  SimStateTurns turns(session, state.string());
  session.AddObserver(&turns);
  ASSERT_TRUE(session.Select(kLPT1));
  const ActionResult result = session.Run("Read", [] { ReadRegister(kLPT1, 0x1F); });
  EXPECT_NE(result.fault.message.find("cannot read the simulated state"), std::string::npos)
      << result.fault.message;
  EXPECT_TRUE(result.fault.bad_content) << "a state that does not parse is the file's fault";
  session.RemoveObserver(&turns);
}

}  // namespace
}  // namespace qv
