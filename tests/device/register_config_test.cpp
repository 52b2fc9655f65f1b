/*
 * Follows register configuration files from text to chip and back: parsing with its limits and
 * messages, formatting, and the load, verify and save that use a port. Tests of the text alone
 * bind no port. The others bind either a recording port, whose traffic is compared, or a simulated
 * board, whose registers are inspected afterwards. The settings a parse returns are what load and
 * verify take, so a refused file, which returns none, leaves nothing to send.
 */
#include "device/register_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "device/register_io.h"
#include "device/register_map.h"
#include "support/temp_files.h"
#include "support/transactions.h"

namespace qv {
namespace {

using test::R;
using test::Txn;
using test::W;

TEST(RegisterConfigFile, ReadsCommentsBlanksBothHexFormsAndDumpLines) {
  // Six lines carry a setting and four settings come out: 0x0F and 0x15 are left out and reported
  // in skipped, and the parse still succeeds.
  const auto file = ParseRegisterFile(
      "# header\n\n0x00 0x01  # RegSetup EXTREF=1\n  1f A5\n0E 0x07\n0F 04\n15 02\n0x02 0X40\n",
      "f");
  ASSERT_TRUE(file.ok) << file.message;
  ASSERT_EQ(file.settings.size(), 4u);
  EXPECT_EQ(file.settings[0].address, 0x00);
  EXPECT_EQ(file.settings[1].address, 0x02) << "ascending, whatever the file's order";
  EXPECT_EQ(file.settings[1].value, 0x40);
  EXPECT_EQ(file.settings[1].line, 8);
  EXPECT_EQ(file.settings[3].address, 0x1F);
  EXPECT_EQ(file.settings[3].value, 0xA5);
  ASSERT_EQ(file.skipped.size(), 2u) << "guarded registers are named, not silently dropped";
  EXPECT_NE(file.skipped[0].find("line 6: RegMemCtrl (0x0F) skipped"), std::string::npos)
      << file.skipped[0];
  EXPECT_NE(file.skipped[1].find("RegSyncStatus (0x15) skipped: it is read-only"),
            std::string::npos);
}

TEST(RegisterConfigFile, ABadLineNamesItsNumberAndWhatIsWrong) {
  struct Case {
    const char* line;
    const char* why;
  };
  const Case cases[] = {
      {"0x20 0x00", "outside 0x00..0x1F"},
      {"0x01 0x100", "outside 0x00..0xFF"},
      {"0x01", "needs an address and a value"},
      {"0x01 0x02 0x03", "more than an address and a value"},
      {"zz 01", "address that is not hexadecimal"},
      {"01 -1", "value that is not hexadecimal"},
      {"0x00 0x05", "names RegSetup (0x00) again (first on line 1)"},
  };
  for (const auto& c : cases) {
    // One good setting and a comment come first, which puts the bad line at number 3 and gives the
    // last case an earlier 0x00 to repeat.
    const auto file = ParseRegisterFile(std::string("0x00 0x01\n# two\n") + c.line + "\n", "\"x\"");
    EXPECT_FALSE(file.ok) << c.line;
    EXPECT_TRUE(file.bad_content);
    // The good first line is given up too, so a caller cannot load part of a refused file.
    EXPECT_TRUE(file.settings.empty());
    EXPECT_NE(file.message.find("\"x\", line 3: \"" + std::string(c.line) + "\""),
              std::string::npos)
        << file.message;
    EXPECT_NE(file.message.find(c.why), std::string::npos) << file.message;
    EXPECT_NE(file.message.find("Nothing was sent"), std::string::npos);
  }
}

// At the limits: a line of 1000 characters is read, 1001 is refused; a
// file of 1 MiB is read, one byte more is refused.
TEST(RegisterConfigFile, ALineAndAFileAtTheirLimitsAreRead) {
  // Builds a setting followed by a comment padded to the wanted size, so the limit is shown to
  // count the comment. The fixed start is 13 characters long, and a smaller size would make the
  // subtraction wrap.
  auto line_of = [](std::size_t size) {
    const std::string start = "0x01 0x02  # ";
    return start + std::string(size - start.size(), 'c');
  };
  for (const auto& [size, ok] :
       {std::pair{kConfigLineLimit, true}, {kConfigLineLimit + 1, false}}) {
    const auto file = ParseRegisterFile("# one\n" + line_of(size) + "\n", "\"x\"");
    EXPECT_EQ(file.ok, ok) << size << ": " << file.message;
    if (!ok) {
      EXPECT_NE(file.message.find("line 2"), std::string::npos) << file.message;
      EXPECT_NE(file.message.find("is longer than 1000 characters"), std::string::npos)
          << file.message;
    }
  }
  test::TempDir dir;
  for (const auto& [size, ok] :
       {std::pair{kConfigFileLimit, true}, {kConfigFileLimit + 1, false}}) {
    std::string content = "0x1F 0xA5\n";
    while (content.size() < size) {
      // A filler line is at most 1000 characters plus its line end, so the line limit is not
      // reached and only the file size can decide. With one byte of room, room - 2 would wrap, so
      // a bare line end is used instead.
      const std::size_t room = std::min<std::size_t>(size - content.size(), kConfigLineLimit + 1);
      content += room == 1 ? std::string("\n") : "#" + std::string(room - 2, 'c') + "\n";
    }
    ASSERT_EQ(content.size(), size);
    const auto path = dir / "big.qvregs";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is read back.
    std::ofstream(path, std::ios::binary) << content;
    const auto file = ReadRegisterFile(path);
    EXPECT_EQ(file.ok, ok) << size << ": " << file.message;
    if (ok) {
      ASSERT_EQ(file.settings.size(), 1u);
      EXPECT_EQ(file.settings[0].value, 0xA5);
    } else {
      EXPECT_NE(file.message.find("is larger than 1024 KiB"), std::string::npos) << file.message;
    }
  }
}

TEST(RegisterConfigFile, FormattedFilesParseBackToTheSameValues) {
  std::vector<RegisterSetting> values;
  // Seven times the address still fits a byte, as 0x1F gives 217, and differs for each register.
  // RegCal at 0x0E gets 98, which is the 0x62 looked for below.
  for (const int a : ConfigAddresses()) values.push_back({a, static_cast<std::uint8_t>(a * 7), 0});
  const std::string text = FormatRegisterFile(values, {"qv4183ctl 9", "LPT1 0x378, test"});
  // A backward search starting at 0 can match only at the start of the text, so this is a prefix
  // check. It ends before the date itself, which no fixed text could match.
  EXPECT_EQ(text.rfind("# QV4183 register configuration\n# program: qv4183ctl 9\n# date: ", 0), 0u);
  EXPECT_NE(text.find("# port: LPT1 0x378, test\n"), std::string::npos);
  EXPECT_NE(text.find("0x0E 0x62  # RegCal CALVALID=valid CALSTAT=Factory-CAL CALCLK=2\n"),
            std::string::npos)
      << text;
  const auto back = ParseRegisterFile(text, "f");
  ASSERT_TRUE(back.ok) << back.message;
  ASSERT_EQ(back.settings.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(back.settings[i].address, values[i].address);
    EXPECT_EQ(back.settings[i].value, values[i].value);
  }
  EXPECT_EQ(values.size(), 30u) << "all but RegMemCtrl and RegSyncStatus";
}

TEST(RegisterConfig, LoadWritesAscendingMasksStrobesThenReadsBack) {
  RecordingBackend port;
  // Declared after the port, so the binding is destroyed before the backend it was given.
  PortBinding bound(port);
  // 0x21 contains the soft reset bit 0x20 and 0x46 contains SYNCUPD 0x02. Both are strobes and are
  // masked off before the write, which leaves 0x01 and 0x44. The lines are out of order to show
  // that the load goes by address.
  const auto file = ParseRegisterFile("1f 01\n00 0x21\n02 0x46\n", "f");
  ASSERT_TRUE(file.ok);
  // The read-back starts only after the last write and runs in the same ascending order, so the
  // queued bytes belong to 0x00, 0x02 and 0x1F in turn.
  port.QueueByte(0x01);  // RegSetup as written
  port.QueueByte(0x44);  // RegDataSync as written
  port.QueueByte(0x00);  // 0x1F does not hold what was written
  const auto differences = WriteConfiguration(0x378, file.settings, nullptr, 0);
  EXPECT_EQ(test::Transactions(port.Ops()),
            (std::vector<Txn>{W(0x00, 0x01), W(0x02, 0x44), W(0x1F, 0x01), R(0x00, 0x01),
                              R(0x02, 0x44), R(0x1F, 0x00)}));
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(DescribeDifference(differences[0], "wrote", "read"), "0x1F: wrote 0x01, read 0x00");
}

TEST(RegisterConfig, VerifyComparesOnlyTheBitsThatHoldState) {
  sim::SimulatedPorts board;
  PortBinding bound(board);
  WriteRegister(0x378, reg::RegCal, 0x05, 0);
  WriteRegister(0x378, 0x1F, 0x11, 0);
  // CALSTAT and the valid flag are the chip's report: a file's other bits there do not count.
  const auto file = ParseRegisterFile("0e 0x85\n1f 0x10\n03 00\n", "f");
  const auto differences = VerifyConfiguration(0x378, file.settings, nullptr, 0);
  // RegCal holds 0x05 and the file says 0x85, a difference in the valid flag alone, so it is not
  // reported. 0x1F holds 0x11 against 0x10 and is.
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(differences[0].address, 0x1F);
  EXPECT_EQ(differences[0].actual, 0x11);
}

TEST(RegisterConfig, SaveThenLoadAfterAResetRestoresEveryRegister) {
  test::TempDir dir;
  sim::SimulatedPorts board;
  PortBinding bound(board);
  WriteRegister(0x378, reg::RegSetup, 0x19, 0);
  WriteRegister(0x378, reg::RegDataSync, 0xC4, 0);
  WriteRegister(0x378, 0x1F, 0x3C, 0);
  std::vector<int> seen;
  const auto saved = SaveConfiguration(
      0x378, dir / "c.qvregs", {"t", "p"}, [&](int a) { seen.push_back(a); }, 0);
  ASSERT_TRUE(saved.ok) << saved.message;
  // The progress callback gets each address once, in the order of ConfigAddresses.
  EXPECT_EQ(seen, ConfigAddresses());
  // The reset wipes the registers after the save, as the check of 0x1F shows. Without it the load
  // would be compared with values that were there already.
  WriteRegister(0x378, reg::RegSetup, reg::kSetupSoftReset, 0);
  EXPECT_EQ(board.Chip().Peek(0x1F), 0);
  const auto file = ReadRegisterFile(dir / "c.qvregs");
  ASSERT_TRUE(file.ok) << file.message;
  // An empty result means that every register read back as it was written.
  EXPECT_TRUE(WriteConfiguration(0x378, file.settings, nullptr, 0).empty());
  EXPECT_EQ(board.Chip().Peek(reg::RegSetup), 0x19);
  EXPECT_EQ(board.Chip().Peek(reg::RegDataSync), 0xC4);
  EXPECT_EQ(board.Chip().Peek(0x1F), 0x3C);
}

TEST(RegisterConfig, AFileThatCannotBeReadOrSavedSaysSoAndSendsNothing) {
  test::TempDir dir;
  RecordingBackend port;
  PortBinding bound(port);
  const auto missing = ReadRegisterFile(dir / "absent");
  EXPECT_FALSE(missing.ok);
  // A file that cannot be opened is kept apart from one whose text is wrong: ok is false for both,
  // bad_content is true only for the second.
  EXPECT_FALSE(missing.bad_content);
  EXPECT_NE(missing.message.find("absent"), std::string::npos);
  const auto folder = ReadRegisterFile(dir.Path());
  EXPECT_NE(folder.message.find("it is a folder"), std::string::npos) << folder.message;
  const auto unsaved =
      SaveConfiguration(0x378, dir / "no" / "such" / "c.qvregs", {"t", "p"}, nullptr, 0);
  EXPECT_FALSE(unsaved.ok);
  // The missing parent folder has to be noticed before the first register is read, hence started
  // stays false and the port sees no traffic.
  EXPECT_FALSE(unsaved.started);
  EXPECT_TRUE(port.Ops().empty());
}

}  // namespace
}  // namespace qv
