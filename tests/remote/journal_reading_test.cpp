// The journal's text as the server writes it, and its units turned back
// into the catalogue's rows: long and short forms, answers decoded as the
// rows' values, and everything that is not a row that ran well left out.

#include "remote/journal_reading.h"

#include <gtest/gtest.h>

#include "remote/remote_error.h"

namespace qv {
namespace {

TEST(JournalReading, LinesAndTheirEscapes) {
  const JournalPage page = ParseJournal(
      "12\t3\n"
      "9\t0\t127.0.0.1:4000\tCAL:CLOC 7\t\n"
      "10\t1\tpanel\\tone\tREG:VAL? 31\t165\n"
      "11\t0\tweb\tSYST:COMM \"a\\nb\\\\c\"\t-222,\"Data out of range\"\n");
  EXPECT_EQ(page.next, 12u);
  EXPECT_EQ(page.lost, 3u);
  ASSERT_EQ(page.lines.size(), 3u);
  EXPECT_EQ(page.lines[0].seq, 9u);
  EXPECT_FALSE(page.lines[0].self);
  EXPECT_EQ(page.lines[0].peer, "127.0.0.1:4000");
  EXPECT_EQ(page.lines[0].unit, "CAL:CLOC 7");
  // A unit without an answer still ends in a tab, which makes the fifth field present but empty;
  // the four-field line among the bad texts below is refused.
  EXPECT_EQ(page.lines[0].response, "");
  EXPECT_TRUE(page.lines[1].self);
  // The journal text holds a backslash and a t here, not a real tab, so the fields are split first
  // and the peer's own tab comes back on unescaping.
  EXPECT_EQ(page.lines[1].peer, "panel\tone");
  EXPECT_EQ(page.lines[2].unit, "SYST:COMM \"a\nb\\c\"");
  // A backslash at the very end has nothing to escape and is kept as it is.
  EXPECT_EQ(UnescapeJournalField("\\q\\"), "q\\")
      << "any other escaped character stands for itself";
  EXPECT_EQ(ParseJournal("1\t0\n").lines.size(), 0u) << "nothing yet";

  struct Bad {
    const char* text;
    const char* said;
  };
  for (const Bad& b : {Bad{"", "empty"}, Bad{"x\t0\n", "line 1"}, Bad{"5\n", "line 1"},
                       Bad{"5\t0\n4\t2\tp\tu\tr\n", "line 2"}, Bad{"5\t0\n4\t0\tp\tu\n", "line 2"},
                       Bad{"5\t0\nfour\t0\tp\tu\tr\n", "line 2"}}) {
    try {
      ParseJournal(b.text);
      ADD_FAILURE() << b.text << " was taken";
    } catch (const scpi::ResponseError& e) {
      EXPECT_NE(std::string(e.what()).find(b.said), std::string::npos) << e.what();
    }
  }
}

TEST(JournalReading, UnitsOfRowsThatRanWellComeBackAsTheirRows) {
  struct Case {
    const char* unit;
    const char* response;
    // The catalogue name expected for the unit.
    const char* row;  // null: left out
  };
  const Case cases[] = {
      {"CALibration:CLOCk 7", "", "calclk-set"},
      {"cal:cloc 7", "", "calclk-set"},
      {":CAL:CLOC?", "7", "calclk-get"},
      {"REG:VAL? 31", "165", "reg-read"},
      {"REG:VAL 31,165", "", "reg-write"},
      {"SYNC:QUAD \"10\",OFF", "", "quad-set"},
      {"SYNC:MODE ON,OFF", "", "sync-mode"},
      {"MEM:SMEM:VAL 5,77", "", "smem-write"},
      {"CAL:CLOC 9", "-222,\"Data out of range; N must be 0..7\"", nullptr},
      {"CAL:CLOC?", "-230,\"Data corrupt or stale\"", nullptr},
      {"CAL:CLOC? 1", "7", nullptr},  // more parameters than the row takes
      {"REG:VAL? 31", "165,1", nullptr},
      {"*RST", "", "sw-reset"},  // the common command that is also a row
      {"*rst", "", "sw-reset"},
      {"*CLS", "", nullptr},
      {"MEM:SMEM:LOAD? \"f.txt\",7,250,3", "3", "smem-load"},
      {"CONF:LOAD? \"c.txt\",0,1,31,90", "2,0,0", "regs-load"},
      {"MEM:SMEM:LOAD? \"f.txt\",7,2... (5000 bytes)", "3", nullptr},  // cut short
      {"CONF:LOAD? \"c.txt\",0,1,31", "2,0,0", nullptr},               // not in pairs
      {"MEM:SMEM:DATA? 1,132", "7,250,3", "smem-save"},                // a save answers its file
      {"CONF:DATA?", "0,1", "regs-save"},
      {"*IDN?", "QV,QV4183,0,1", nullptr},
      {"SYST:LOCK:REQ?", "1", nullptr},
      {"CAL:CLOC seven", "", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    const auto done = ActionOfUnit(c.unit, c.response);
    if (!c.row) {
      // The message dereferences done, which holds only because gtest evaluates the streamed part
      // when the expectation has failed, that is when done is set.
      EXPECT_FALSE(done) << c.unit << " was taken as " << done->invocation.action->name;
      continue;
    }
    // An assertion here ends the whole test, not just this case, since the next line dereferences
    // done.
    ASSERT_TRUE(done) << c.unit;
    EXPECT_EQ(done->invocation.action->name, c.row) << c.unit;
  }
  const auto read = ActionOfUnit("REG:VAL? 31", "165");
  ASSERT_TRUE(read);
  // Numbers in the journal are decimal: 31 is the register the command line tool's tests write as
  // 1f.
  EXPECT_EQ(std::get<int>(read->invocation.args.at(0)), 31);
  EXPECT_EQ(std::get<int>(read->values.values.at(0)), 165);
  // A file to read comes with the content it travelled with.
  const auto load = ActionOfUnit("MEM:SMEM:LOAD? \"f.txt\",7,250,3", "3");
  ASSERT_TRUE(load);
  const auto& file = std::get<FileValue>(load->invocation.args.at(0));
  EXPECT_EQ(file.path, "f.txt");
  ASSERT_TRUE(file.content);
  // The parameters after the file name are the file's values, so 7,250,3 becomes three memory
  // values without f.txt being opened.
  EXPECT_EQ(std::get<SmemParse>(file.content->parsed).values,
            (std::vector<std::int16_t>{7, 250, 3}));
  const auto config = ActionOfUnit("CONF:LOAD? \"c.txt\",0,1,31,90", "2,0,0");
  ASSERT_TRUE(config);
  const auto& settings =
      std::get<RegisterFile>(std::get<FileValue>(config->invocation.args.at(0)).content->parsed)
          .settings;
  // The numbers after the name pair up as address and value: 0,1,31,90 is register 0 set to 1 and
  // register 31 set to 90. An odd count, as in 0,1,31 above, gives no row.
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[1].address, 31);
  EXPECT_EQ(settings[1].value, 90);
  const auto save = ActionOfUnit("MEM:SMEM:DATA? 5,8", "1,2,3,4");
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->values.values.empty()) << "what a save read is its file's, not told";
  const auto quad = ActionOfUnit("SYNC:QUAD \"10\",OFF", "");
  ASSERT_TRUE(quad);
  EXPECT_EQ(std::get<int>(quad->invocation.args.at(0)), 2) << "the choice's index";
  // The comparison also fails on an empty optional, so it tells an OFF that was given from a
  // parameter left out.
  EXPECT_EQ(std::get<std::optional<bool>>(quad->invocation.args.at(1)), false);
}

}  // namespace
}  // namespace qv
