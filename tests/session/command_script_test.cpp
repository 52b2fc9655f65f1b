// A script checked whole and kept compact: each command made again at its
// turn must be the one the check parsed, with the files as they were read
// then, and a file is read once however many lines name it.

#include "session/command_script.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backends/recording_backend.h"
#include "session/program_options.h"
#include "support/action_samples.h"
#include "support/temp_files.h"

namespace qv {
namespace {

std::vector<PortOp> OpsOf(const std::vector<Invocation>& invocations) {
  RecordingBackend port;
  SessionOptions options;
  options.backend = &port;
  PortSession session(options);
  EXPECT_TRUE(session.Select(kLPT1));
  const ActionIo io{kLPT1, 1, session.Describe(), "test"};
  session.Run("test", [&] {
    for (const auto& invocation : invocations) Execute(invocation, io);
  });
  return port.Ops();
}

void WriteSmem(const std::filesystem::path& path, int first) {
  std::ofstream out(path, std::ios::binary);
  for (int k = 0; k < 132; ++k) out << " " << (first + k) % 256 << " \r\n";
}

TEST(CheckedScript, EveryRowMadeAgainSendsWhatTheCheckedCommandSends) {
  test::TempDir dir;
  const test::SampleFiles files = test::MakeSampleFiles(dir.Path());
  std::string text = "# every row, then every row again\n\n";
  std::vector<std::vector<std::string>> lines;
  for (int round = 0; round < 2; ++round) {
    for (const Action* action : Actions()) {
      lines.push_back(test::SampleWords(*action, files));
      text += ScriptLine(lines.back()).value() + (round ? "  # again\n" : "\n");
    }
  }
  const CheckedScript script = CheckScriptText(text, "test");
  ASSERT_EQ(script.failure.message, "");
  ASSERT_EQ(script.Size(), lines.size());
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Invocation made = script.Command(n);
    const ParsedChain alone = ParseCommands(lines[n], 0);
    ASSERT_EQ(alone.failure.message, "") << n;
    EXPECT_EQ(made.action, alone.commands[0].action) << n;
    EXPECT_EQ(made.words, alone.commands[0].words) << n;
    EXPECT_EQ(OpsOf({made}), OpsOf(alone.commands)) << made.action->name;
    EXPECT_EQ(script.Line(static_cast<std::size_t>(n)),
              static_cast<int>(n) + 3)
        << n;  // after the comment and the blank line
  }
}

TEST(CheckedScript, AFileIsReadOnceAtTheCheckAndAFileWrittenEarlierAtItsTurn) {
  test::TempDir dir;
  const auto smem = dir / "cal file.txt";
  WriteSmem(smem, 10);
  const std::string load = "smem-load \"" + smem.string() + "\"\n";
  const CheckedScript script = CheckScriptText(
      load + "reg-read 1f\n" + load + "smem-save \"" + smem.string() + "\"\n" + load, "test");
  ASSERT_EQ(script.failure.message, "");
  ASSERT_EQ(script.Size(), 5u);
  // Changed after the check: the run uses what was checked.
  WriteSmem(smem, 200);
  const Invocation first = script.Command(0), again = script.Command(2),
                   after_save = script.Command(4);
  const auto& content = std::get<FileValue>(first.args[0]).content;
  ASSERT_TRUE(content);
  EXPECT_EQ(std::get<FileValue>(again.args[0]).content, content);  // one read, shared
  EXPECT_EQ(std::get<SmemParse>(content->parsed).values.front(), 10);
  EXPECT_EQ(std::get<FileValue>(first.args[0]).path, smem.string());  // the blank kept
  EXPECT_FALSE(std::get<FileValue>(after_save.args[0]).content);      // read at its turn
}

TEST(CheckedScript, AScriptInErrorKeepsNothing) {
  test::TempDir dir;
  const CheckedScript script =
      CheckScriptText("reg-read 1f\nreg-write 1f a5\nreg-read 20\n", "\"s\"");
  EXPECT_EQ(script.Size(), 0u);
  EXPECT_NE(script.failure.message.find("script \"s\", line 3: reg-read"), std::string::npos)
      << script.failure.message;
  EXPECT_EQ(ExitStatus(script.failure), 2);
}

}  // namespace
}  // namespace qv
