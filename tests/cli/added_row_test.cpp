// A row that only this test binary has (support/added_row.cpp), added with
// no other edit: a harmless read of one register. The command line, its
// help and completion, both man pages, the board server's command tree and
// header list, the remote client and the recorder's words all serve it from
// the row alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backends/simulated_ports.h"
#include "cli/ctl.h"
#include "cli/ctl_help.h"
#include "server/catalogue_commands.h"
#include "session/action_catalogue.h"
#include "session/script_text.h"
#include "support/board_server_fixture.h"
#include "support/shell.h"
#include "support/temp_files.h"

namespace qv {
namespace {

struct CtlRun {
  int status;
  std::string out, err;
};

CtlRun Ctl(std::vector<std::string> args, PortBackend* backend = nullptr) {
  std::ostringstream out, err;
  const int status = ctl::Main(args, out, err, backend);
  return {status, out.str(), err.str()};
}

TEST(AddedRow, TheCommandLineRunsItAndRefusesItsBadArguments) {
  ASSERT_EQ(FindAction("reg-peek"), Actions().back());
  sim::SimulatedPorts chip;
  const auto run = Ctl({"--delay", "1", "reg-write", "1f", "a5", "reg-peek", "1f"}, &chip);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "A5\n");
  const auto json = Ctl({"--delay", "1", "--json", "reg-peek", "0x1F"}, &chip);
  EXPECT_EQ(json.out, "{\"command\":\"reg-peek\",\"args\":[\"0x1F\"],\"value\":165}\n") << json.err;
  const auto bad = Ctl({"--delay", "1", "reg-peek", "20"}, &chip);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("ADDR"), std::string::npos) << bad.err;
}

TEST(AddedRow, HelpAndPerCommandHelpDescribeIt) {
  const auto all = Ctl({"--help"});
  EXPECT_NE(all.out.find("\n  reg-peek ADDR  (hex 00..1F; prints two hex digits)\n"),
            std::string::npos)
      << all.out;
  const auto one = Ctl({"help", "reg-peek"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out.rfind("usage: qv4183ctl [OPTIONS] reg-peek ADDR\n", 0), 0u) << one.out;
  std::string flat;  // the help's lines joined, as it is wrapped
  for (const char c : one.out) flat += c == '\n' ? ' ' : c;
  EXPECT_NE(flat.find("It leaves the chip's state as it was."), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("  ADDR: the register to look at; "), std::string::npos) << one.out;
  EXPECT_EQ(Ctl({"reg-peek", "--help"}).out, one.out);
}

TEST(AddedRow, BothManualPagesDescribeIt) {
  const std::string commands = ctl::ManualCommands();
  EXPECT_NE(commands.find("\n.BI reg\\-peek \" ADDR\"\nReads register ADDR once, as only a test "
                          "build can. It leaves the chip's state as it was. ADDR: the register to "
                          "look at; hexadecimal 00..1F.\n"),
            std::string::npos)
      << commands;
  const std::string json = ctl::ManualJsonMembers();
  EXPECT_NE(json.find("; reg\\-peek: the register's value (a number)"), std::string::npos) << json;
  const std::string headers = server::CommandsManual();
  EXPECT_NE(headers.find("\n.B TESTing:PEEK? \\fIADDR (0..31)\\fR\nAs qv4183ctl reg\\-peek: "),
            std::string::npos)
      << headers;
}

TEST(AddedRow, CompletionOffersIt) {
  const std::string library = "/usr/share/bash-completion/bash_completion";
  if (!std::filesystem::exists(library)) GTEST_SKIP() << "bash-completion is not installed";
  test::TempDir dir;
  const auto script = dir / "qv4183ctl";
  std::ofstream(script) << BashCompletion(ctl::Completion());
  auto offered = [&](const std::string& word) {
    return test::RunShell("bash -c " +
                          ShellWord("source " + library + " && source " + script.string() +
                                    " && fn=$(complete -p qv4183ctl | sed -n "
                                    "'s/.*-F \\([^ ]*\\) .*/\\1/p') && COMP_WORDS=("
                                    "qv4183ctl " +
                                    word + ") && COMP_CWORD=1 && COMP_LINE='qv4183ctl " + word +
                                    "' && COMP_POINT=${#COMP_LINE} && { \"$fn\" "
                                    "qv4183ctl; true; } && printf '%s\\n' "
                                    "\"${COMPREPLY[@]}\""))
        .out;
  };
  EXPECT_EQ(offered("reg-p"), "reg-peek\n");
  EXPECT_NE(offered("reg-").find("reg-peek\n"), std::string::npos);
}

TEST(AddedRow, TheServerServesItAndListsItsHeader) {
  test::TestServer server;
  test::RawClient client(server.Port());
  EXPECT_EQ(client.Query("REG:VAL 31,90;:TEST:PEEK? 31"), "90");
  EXPECT_EQ(client.Query("testing:peek? #H1F"), "90");
  ASSERT_TRUE(client.Send("TEST:PEEK? 32\n"));
  EXPECT_EQ(client.Query("SYST:ERR?").substr(0, 4), "-222");
  std::string answer = client.Query("SYSTem:HELP:HEADers?");
  ASSERT_TRUE(answer.size() > 2 && answer[0] == '#') << answer;
  const std::size_t digits = static_cast<std::size_t>(answer[1] - '0');
  const std::size_t length = std::stoul(answer.substr(2, digits));
  while (answer.size() < 2 + digits + length) answer += "\n" + client.Line().value_or("<none>");
  EXPECT_NE(answer.find("\n:TESTing:PEEK?/qonly/\n"), std::string::npos) << answer;

  // qv4183ctl --remote runs it on that board and prints it as a local run does.
  const auto remote =
      Ctl({"--remote", server.Address(), "reg-write", "1f", "5a", "reg-peek", "1f"});
  EXPECT_EQ(remote.status, 0) << remote.err;
  EXPECT_EQ(remote.out, "5A\n");
}

TEST(AddedRow, TheRecorderWritesItAsAScriptLineThatRunsAgain) {
  const Invocation peek{&ActionNamed("reg-peek"), {0x1F}, {}};
  ScriptRecorder recorder;
  recorder.Start();
  recorder.Ran("Test > Peek", {peek}, {ActionValues::Of({0xA5})}, kLPT1);
  ScriptHeader header;
  header.program = "test";
  header.port = "LPT1 0x378, simulated QV4183";
  const std::string ctl_script = ScriptText(ScriptForm::Ctl, recorder.Actions(), header);
  EXPECT_NE(ctl_script.find("\nreg-peek 1F\n"), std::string::npos) << ctl_script;
  const std::string python = ScriptText(ScriptForm::Python, recorder.Actions(), header);
  EXPECT_NE(python.find(PythonCall(peek)), std::string::npos) << python;
  EXPECT_EQ(PythonCall(peek).rfind("board.reg_peek(", 0), 0u) << PythonCall(peek);

  test::TempDir dir;
  std::ofstream(dir / "peek.qvctl") << ctl_script;
  sim::SimulatedPorts chip;
  const auto replay = Ctl({"--delay", "1", "-f", (dir / "peek.qvctl").string()}, &chip);
  EXPECT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(replay.out, "00\n");
}

}  // namespace
}  // namespace qv
