/*
 * Tests SMEM value files first as text alone and then in whole save, load and verify runs against
 * a simulated board. Values travel from the text as 16-bit numbers and are saturated to a byte
 * only on the way to the chip, so a parsed value may differ from the stored one. The on-chip tests
 * share a board, a temporary folder and the list of locations reported by the progress callback.
 * Where a test must show that nothing was sent, it replaces the board with a recording backend
 * before the call.
 */
#include "device/smem_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backends/simulated_ports.h"
#include "device/register_map.h"
#include "link/port_io.h"
#include "support/transactions.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(SmemFileFormat, EachLineIsBlankValueBlankCrLf) {
  EXPECT_EQ(FormatSmemFile({7, 0, 255}), " 7 \r\n 0 \r\n 255 \r\n");
}

TEST(SmemFileFormat, ParsesCrLfLfAndAMissingLastLineEnd) {
  // The third text mixes both line ends and has none after its last value.
  for (const char* content : {" 1 \r\n 2 \r\n 3 \r\n", "1\n2\n3\n", " 1 \r\n2\n 3"}) {
    const auto parse = ParseSmemFile(content, "f");
    ASSERT_TRUE(parse.ok) << parse.message;
    EXPECT_EQ(parse.values, (std::vector<std::int16_t>{1, 2, 3}));
  }
  // Empty content is a good file with no values, whereas an empty line between values is an error.
  EXPECT_TRUE(ParseSmemFile("", "f").values.empty());
  EXPECT_TRUE(ParseSmemFile("", "f").ok);
}

TEST(SmemFileFormat, ReadsOnlyTheFirst132Lines) {
  std::string content;
  for (int i = 0; i < 132; ++i) content += "1\r\n";
  content += "not a number\r\n";
  const auto parse = ParseSmemFile(content, "f");
  EXPECT_TRUE(parse.ok);
  EXPECT_EQ(parse.values.size(), 132u);
}

TEST(SmemFileFormat, ABadLineIsNamedWithItsNumberAndText) {
  struct Case {
    const char* line;
    const char* why;
  };
  for (const auto& c :
       {Case{"", "empty"}, Case{" 1.5 ", "whole decimal"}, Case{"abc", "whole decimal"},
        Case{"40000", "outside"}, Case{"-40000", "outside"}}) {
    // Good lines stand on both sides of the bad one, so the reported number 3 must come from
    // counting lines.
    const auto parse = ParseSmemFile(std::string("1\r\n2\r\n") + c.line + "\r\n4\r\n", "\"x.txt\"");
    EXPECT_FALSE(parse.ok) << c.line;
    // The values 1 and 2 read before the error are not handed out.
    EXPECT_TRUE(parse.values.empty());
    EXPECT_NE(parse.message.find("\"x.txt\", line 3"), std::string::npos) << parse.message;
    EXPECT_NE(parse.message.find(std::string("\"") + c.line + "\""), std::string::npos)
        << parse.message;
    EXPECT_NE(parse.message.find(c.why), std::string::npos) << parse.message;
  }
}

// A line is at most 64 characters (its CR LF not counted); one more is not a value.
TEST(SmemFileFormat, ALineOfExactlyTheLengthLimitIsAValue) {
  struct Case {
    std::string line;
    bool ok;
  };
  // Blanks count towards the length: 31 + 2 + 31 is 64, and so is 31 + 6 + 27 for the longest
  // value, -32768.
  const std::string blanks(31, ' ');
  const Case cases[] = {
      {blanks + "12" + blanks, true},                    // 64
      {blanks + "-32768" + std::string(27, ' '), true},  // 64
      {blanks + "12" + blanks + " ", false},             // 65
      {std::string(63, ' ') + "7", true},
      {std::string(64, ' ') + "7", false},
  };
  for (const auto& c : cases) {
    // The verdict must be the same with CR LF, LF or no line end, because the line end is not part
    // of the length.
    for (const char* end : {"\r\n", "\n", ""}) {
      const auto parse = ParseSmemFile("1\r\n" + c.line + end, "\"f\"");
      EXPECT_EQ(parse.ok, c.ok) << c.line.size() << " characters: " << parse.message;
      if (!c.ok) {
        EXPECT_NE(parse.message.find("line 2"), std::string::npos) << parse.message;
        EXPECT_NE(parse.message.find("is longer than 64 characters"), std::string::npos)
            << parse.message;
      }
    }
  }
}

class SmemFileOnChip : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPortBackend(&board_);
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("qv-smem-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Clears whichever backend the test set last, before the fixture's board is destroyed.
    SetPortBackend(nullptr);
    // A test may have taken write permission from the folder, and without it remove_all could not
    // delete what is inside.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  std::string Read(const fs::path& p) {
    // Binary mode keeps CR LF as it is on disk, so texts can be compared byte for byte.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The returned callback holds a pointer to the fixture and must not outlive it. It appends to
  // shown_ and clears nothing, so a test has to check the list before it starts a second run.
  SmemProgress Record() {
    return [this](int location) {
      shown_.push_back(location);
      return true;
    };
  }

  sim::SimulatedPorts board_;
  fs::path dir_;
  std::vector<int> shown_;
};

TEST_F(SmemFileOnChip, SaveWritesWhatTheChipHoldsAndLoadPutsItBack) {
  // From location 86 on the product no longer fits a byte and wraps, as 86 * 3 = 258 is stored as
  // 2. The expected list below applies the same cut with & 0xFF.
  for (int i = 1; i <= 132; ++i) board_.Chip().SetSmem(i, static_cast<std::uint8_t>(i * 3));
  const auto path = dir_ / "cal.txt";
  const auto saved = SaveSmemToFile(0x378, path, Record(), 0);
  ASSERT_TRUE(saved.ok) << saved.message;
  std::vector<std::int16_t> expected;
  for (int i = 1; i <= 132; ++i) expected.push_back(static_cast<std::int16_t>((i * 3) & 0xFF));
  EXPECT_EQ(Read(path), FormatSmemFile(expected));
  EXPECT_TRUE(saved.started);
  ASSERT_EQ(shown_.size(), 132u);
  EXPECT_EQ(shown_.front(), 1);
  EXPECT_EQ(shown_.back(), 132);
  EXPECT_EQ(fs::directory_iterator(dir_)->path(), path) << "a temporary file was left behind";

  // Zeroes the memory so that the values found at the end can only have come from the load.
  for (int i = 1; i <= 132; ++i) board_.Chip().SetSmem(i, 0);
  const SmemParse parse = ReadSmemFile(path);
  ASSERT_TRUE(parse.ok) << parse.message;
  const auto loaded = WriteSmemValues(0x378, parse.values, Record(), 0);
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.locations, 132);
  for (int i = 1; i <= 132; ++i) EXPECT_EQ(board_.Chip().Smem(i), (i * 3) & 0xFF) << i;
}

// 132 lines of the longest a line may be, CR LF ended: the reader takes the
// whole file, not the first part of it.
TEST_F(SmemFileOnChip, AFileOfLinesAtTheLengthLimitLoadsWhole) {
  std::string content;
  for (int i = 1; i <= 132; ++i) {
    const std::string value = std::to_string(i + 100);
    // Each value has three digits, 101 to 232, and is padded to 64 characters. With CR LF a line
    // takes 66 bytes, 8712 for all 132.
    content += std::string(64 - value.size(), ' ') + value + "\r\n";
  }
  content += std::string(64, ' ') + "\r\n";  // a 133rd line is not read
  const auto path = dir_ / "wide.txt";
  std::ofstream(path, std::ios::binary) << content;
  const SmemParse parse = ReadSmemFile(path);
  ASSERT_TRUE(parse.ok) << parse.message;
  ASSERT_EQ(parse.values.size(), 132u);
  ASSERT_TRUE(WriteSmemValues(0x378, parse.values, nullptr, 0).ok);
  // The last location shows that the end of the file arrived: 132 + 100 = 232.
  EXPECT_EQ(board_.Chip().Smem(132), 232);
}

// A verify compares with what a load of the file stores: a value beyond a
// byte is stored saturated, so a file holding 300 matches after its own load,
// and a difference still names the file's own value.
TEST_F(SmemFileOnChip, VerifyComparesWithWhatALoadOfTheFileStores) {
  // Stored as 255, 0, 7, 255, 0, 255 and 0: values above 255 saturate to 255 and negative ones to
  // 0.
  const std::vector<std::int16_t> values = {300, -5, 7, 255, 0, 32767, -32768};
  ASSERT_TRUE(WriteSmemValues(0x378, values, nullptr, 0).ok);
  EXPECT_EQ(board_.Chip().Smem(1), 255);
  EXPECT_EQ(board_.Chip().Smem(2), 0);
  EXPECT_TRUE(VerifySmemValues(0x378, values, nullptr, 0).empty()) << "the file's own load";
  // Location 1 now holds 254 where the load stored 255, and location 3 holds 8 instead of 7. The
  // report gives 300 for location 1, the number a reader will find in the file.
  board_.Chip().SetSmem(1, 254);
  board_.Chip().SetSmem(3, 8);
  const auto differences = VerifySmemValues(0x378, values, nullptr, 0);
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[0].location, 1);
  EXPECT_EQ(differences[0].file, 300);
  EXPECT_EQ(differences[0].chip, 254);
  EXPECT_EQ(differences[1].location, 3);
  EXPECT_EQ(differences[1].file, 7);
  EXPECT_EQ(differences[1].chip, 8);
}

// The load's check of the whole file: a bad line is named with the file,
// and a file that cannot be read is not taken for one that does not parse.
TEST_F(SmemFileOnChip, ABadLineOrAMissingFileIsNamedBeforeAnyValueIsTaken) {
  std::string content;
  for (int i = 1; i <= 132; ++i) content += i == 57 ? " 5x \r\n" : " 1 \r\n";
  const auto path = dir_ / "bad.txt";
  std::ofstream(path, std::ios::binary) << content;
  const SmemParse bad = ReadSmemFile(path);
  EXPECT_FALSE(bad.ok);
  // True for text that does not parse. The missing file below leaves it false and sets
  // error_number instead.
  EXPECT_TRUE(bad.bad_content);
  EXPECT_NE(bad.message.find("line 57"), std::string::npos) << bad.message;
  EXPECT_NE(bad.message.find(path.string()), std::string::npos) << bad.message;

  const SmemParse missing = ReadSmemFile(dir_ / "absent.txt");
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.bad_content);
  EXPECT_NE(missing.error_number, 0);
  EXPECT_NE(missing.message.find("absent.txt"), std::string::npos) << missing.message;
}

TEST_F(SmemFileOnChip, AnUnwritableFolderLeavesTheOldFileByteForByte) {
  if (::geteuid() == 0) {
    // root ignores folder permissions; a read-only bind is not available here,
    // so use a folder that cannot hold files at all: the file itself as parent.
    const auto blocker = dir_ / "plain";
    std::ofstream(blocker) << "x";
    // Takes the board's place so that even a single read of the chip before the failure would be
    // recorded.
    RecordingBackend recorder;
    SetPortBackend(&recorder);
    const auto result = SaveSmemToFile(0x378, blocker / "cal.txt", Record(), 0);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("cannot create a file"), std::string::npos) << result.message;
    EXPECT_TRUE(recorder.Ops().empty());
    EXPECT_EQ(Read(blocker), "x");
    // The permission check below cannot work for root, so the test ends here.
    return;
  }
  const auto path = dir_ / "cal.txt";
  // The old file must exist before the folder loses write permission, since none can be created
  // afterwards.
  std::ofstream(path, std::ios::binary) << "old contents\r\n";
  // Only the folder becomes read-only. The old file could still be opened and truncated, so its
  // unchanged text shows that a save does not write over it in place.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  RecordingBackend recorder;
  SetPortBackend(&recorder);
  const auto result = SaveSmemToFile(0x378, path, Record(), 0);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(recorder.Ops().empty());
  EXPECT_EQ(Read(path), "old contents\r\n");
}

TEST_F(SmemFileOnChip, AFolderAsTargetIsRefusedBeforeAnyTransaction) {
  const auto target = dir_ / "cal.txt";
  // The entry inside gives the target some content, which must still be there after the refusal.
  fs::create_directories(target / "inside");
  RecordingBackend recorder;
  SetPortBackend(&recorder);
  const auto result = SaveSmemToFile(0x378, target, Record(), 0);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("it is a folder"), std::string::npos) << result.message;
  EXPECT_TRUE(recorder.Ops().empty());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  int entries = 0;
  // The iterator does not descend into the target, so a count of 1 means that no temporary file
  // was left beside it.
  for (auto it = fs::directory_iterator(dir_); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace qv
