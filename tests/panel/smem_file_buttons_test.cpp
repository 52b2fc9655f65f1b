/*
 * Drives the buttons that save the chip's SMEM to a text file and load it back, using real files
 * in a temporary folder. A test puts the path to be chosen into answers, clicks, and then compares
 * the file's text, the chip's locations, the messages and the succession of texts in the register
 * data box. The simulated board opened in SetUp shows what the chip ends up holding. Tests that
 * must prove nothing was sent open the recording board instead and look at its list of port
 * operations.
 */
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/register_map.h"
#include "device/smem_file.h"
#include "panel_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class SmemFilePanel : public test::PanelTest {
 protected:
  void SetUp() override {
    Open(Board::Simulated, test::QuickSession());
    // The process id and test name keep tests that run in parallel out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("qv-smemfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Keeps the passing texts as well as the last one. The connection belongs to the window opened
    // above, so a test that calls Open again must connect again.
    QObject::connect(window->anyRegister->txtRegisterData, &QLineEdit::textChanged,
                     [this](const QString& text) { shown_.append(text); });
  }
  void TearDown() override {
    fs::remove_all(dir_);
    PanelTest::TearDown();
  }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  void Write(const char* name, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a button is clicked.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // A file that cannot be opened reads as an empty string.
  std::string Read(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Values wrap at 256 to stay within a byte: Lines(2, 255) gives " 255 \r\n 0 \r\n".
  std::string Lines(int count, int first = 1) {
    std::string content;
    for (int i = first; i < first + count; ++i) content += " " + std::to_string(i % 256) + " \r\n";
    return content;
  }
  void Save(const QString& path) {
    // Replaces the list instead of appending, so an answer left from an earlier click cannot be
    // taken for this one.
    answers = {path};
    window->smemFile->cmdSMEM2FILE->click();
  }
  void Load(const QString& path) {
    answers = {path};
    window->smemFile->cmdFILE2SMEM->click();
  }
  // Both ends are included, and Numbers(1, 0) is the empty list, which the empty-file case relies
  // on.
  QStringList Numbers(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i) list.append(QString::number(i));
    return list;
  }
  // Fills location 0 and those above 132 too, so a test can tell which ones a load left alone.
  void ClearSmem(std::uint8_t value) {
    for (int i = 0; i <= 255; ++i) Chip().SetSmem(i, value);
  }

  fs::path dir_;
  QStringList shown_;
};

TEST_F(SmemFilePanel, SaveWrites132LinesOfWhatTheChipHolds) {
  // Values run down from 254 to 123, so a shifted or reversed save would show. Location 5 holds 0
  // to check that a zero still gets a line of its own.
  for (int i = 1; i <= 132; ++i) Chip().SetSmem(i, static_cast<std::uint8_t>(i == 5 ? 0 : 255 - i));
  Save(Path("cal.txt"));
  const std::string text = Read("cal.txt");
  std::vector<std::int16_t> expected;
  for (int i = 1; i <= 132; ++i) expected.push_back(Chip().Smem(i));
  EXPECT_EQ(text, FormatSmemFile(expected));
  EXPECT_NE(text.find("\r\n 0 \r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 132);
  EXPECT_EQ(presets, QStringList{"File"});
  // The box counts through the locations and is set to "00" at the end.
  EXPECT_EQ(shown_, Numbers(1, 132) << "00");
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(SmemFilePanel, SaveThenLoadIntoAChangedChipRestoresLocations1To132) {
  Chip().SetSmem(77, 123);
  Save(Path("cal.txt"));
  std::vector<std::uint8_t> original;
  for (int i = 1; i <= 132; ++i) original.push_back(Chip().Smem(i));
  ClearSmem(9);
  Load(Path("cal.txt"));
  for (int i = 1; i <= 132; ++i) EXPECT_EQ(Chip().Smem(i), original[i - 1]) << i;
  EXPECT_EQ(Chip().Smem(77), 123);
  EXPECT_EQ(Chip().Smem(0), 9) << "location 0 is never loaded";
  EXPECT_EQ(Chip().Smem(133), 9);
  EXPECT_EQ(presets, (QStringList{"File", "File"})) << "the preset is set anew each time";
}

TEST_F(SmemFilePanel, SavingOverALongerFileReplacesItWhole) {
  Write("cal.txt", std::string(5000, 'x'));
  Save(Path("cal.txt"));
  EXPECT_EQ(Read("cal.txt").find('x'), std::string::npos);
  // The longest line, " 255 \r\n", has 7 characters, and 132 of them make 924. The old 5000
  // characters would leave a tail if the file were only overwritten from its start.
  EXPECT_LE(Read("cal.txt").size(), 924u);
}

struct LoadCase {
  const char* name;
  std::string content;
  int written;  // locations 1..written get the file's values
};

// GoogleTest picks this up by argument-dependent lookup and prints the name in place of the
// struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class SmemFileLoads : public SmemFilePanel, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SmemFileLoads, WritesMinOfLinesAnd132) {
  const auto& c = GetParam();
  // No location up to 132 can be given 250 by these files, so 250 marks one that was not written.
  ClearSmem(250);
  Write("in.txt", c.content);
  // The box signals only a real change of text. Starting from "AB" makes the final "00" visible
  // even when an empty file writes nothing.
  window->anyRegister->txtRegisterData->setText("AB");
  shown_.clear();
  Load(Path("in.txt"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  for (int i = 1; i <= 132; ++i) {
    EXPECT_EQ(Chip().Smem(i), i <= c.written ? i : 250) << "location " << i;
  }
  EXPECT_EQ(shown_, Numbers(1, c.written) << "00");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SmemFileLoads,
    ::testing::Values(
        LoadCase{"TenLines",
                 " 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n 7 \r\n 8 \r\n 9 \r\n 10 \r\n", 10},
        LoadCase{"LfOnlyNoBlanks", "1\n2\n3\n4\n5\n", 5},
        LoadCase{"LastLineWithoutEnd", "1\r\n2\r\n3", 3}, LoadCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmemFilePanel, TwoHundredLinesWriteOnly1To132) {
  ClearSmem(250);
  std::string content;
  for (int i = 1; i <= 200; ++i) content += std::to_string(i) + "\r\n";
  content += "garbage after the last line read\r\n";
  Write("in.txt", content);
  Load(Path("in.txt"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  for (int i = 1; i <= 132; ++i) EXPECT_EQ(Chip().Smem(i), i);
  EXPECT_EQ(Chip().Smem(133), 250);
  EXPECT_EQ(shown_.size(), 133);
}

TEST_F(SmemFilePanel, ValuesSaturateInTheLink) {
  // Numbers outside a byte are not bad lines: 300 is written as 255 and -4 as 0.
  Write("in.txt", " 300 \r\n-4\r\n17\r\n");
  Load(Path("in.txt"));
  EXPECT_EQ(Chip().Smem(1), 255);
  EXPECT_EQ(Chip().Smem(2), 0);
  EXPECT_EQ(Chip().Smem(3), 17);
}

TEST_F(SmemFilePanel, CancelAndTheUnchangedPresetDoNothingAtAll) {
  Open(Board::Recording);
  QObject::connect(window->anyRegister->txtRegisterData, &QLineEdit::textChanged,
                   [this](const QString& text) { shown_.append(text); });
  window->anyRegister->txtRegisterData->setText("AB");
  shown_.clear();
  // The null string stands for a cancelled dialog, the other for accepting the suggested name
  // "File" as it is.
  for (const QString& answer : {QString(), Path("File")}) {
    answers = {answer};
    window->smemFile->cmdSMEM2FILE->click();
    answers = {answer};
    window->smemFile->cmdFILE2SMEM->click();
  }
  EXPECT_TRUE(port.Ops().empty());
  EXPECT_FALSE(fs::exists(dir_ / "File"));
  EXPECT_TRUE(shown_.isEmpty());
  EXPECT_EQ(window->anyRegister->txtRegisterData->text(), "AB");
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SmemFilePanel, NamesEndingInFileInEitherCaseAreRealChoices) {
  // Only the whole name "File" counts as the untouched preset, so a test of the path's ending
  // alone would wrongly refuse these.
  for (const char* name : {"smemfile", "SMEMFile"}) {
    Save(Path(name));
    ASSERT_TRUE(fs::exists(dir_ / name)) << name;
    ClearSmem(3);
    Load(Path(name));
    EXPECT_NE(Chip().Smem(1), 3) << name;
  }
}

TEST_F(SmemFilePanel, ABadLineStopsTheLoadBeforeAnyTransaction) {
  Open(Board::Recording);
  std::string content = Lines(56) + " 1,5 \r\n" + Lines(10);
  Write("bad.txt", content);
  Load(Path("bad.txt"));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("line 57")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("bad.txt"));
  EXPECT_TRUE(messages[0].contains("1,5"));
  EXPECT_TRUE(port.Ops().empty());
  EXPECT_EQ(window->anyRegister->txtRegisterData->text(), "00");
}

TEST_F(SmemFilePanel, AMissingFileIsReportedWithNoDeviceAccess) {
  Open(Board::Recording);
  Load(Path("absent.txt"));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("absent.txt"));
  EXPECT_TRUE(port.Ops().empty());
}

TEST_F(SmemFilePanel, AnUnwritableTargetLeavesTheOldFileByteForByte) {
  const std::string old_content = " 1 \r\n 2 \r\n";
  Write("cal.txt", old_content);
  bool immutable = false;
  if (::geteuid() == 0) {
    // Folder permissions do not stop root; an immutable file does.
    immutable =
        std::system(("chattr +i '" + (dir_ / "cal.txt").string() + "' 2>/dev/null").c_str()) == 0;
    if (!immutable) GTEST_SKIP() << "running as root without chattr";
  } else {
    // Without write permission on the folder no file can be created or renamed in it, although
    // cal.txt keeps its own permissions.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  Save(Path("cal.txt"));
  if (immutable) {
    // The flag and the folder's permissions are put back before the first ASSERT, which could
    // leave the test early and leave TearDown with a folder it cannot remove.
    EXPECT_EQ(std::system(("chattr -i '" + (dir_ / "cal.txt").string() + "'").c_str()), 0);
  }
  fs::permissions(dir_, fs::perms::owner_all);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("cal.txt")) << messages[0].toStdString();
  EXPECT_EQ(Read("cal.txt"), old_content);
  int entries = 0;
  for (auto it = fs::directory_iterator(dir_); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file is left";
}

}  // namespace
}  // namespace qv
