// A page's frames as the door reads them: what is refused and why (nothing
// of it runs), and what an uploaded file becomes, read by the row's reader.

#include "server/web_frames.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace qv {
namespace {

using server::PageFrame;
using server::ReadPageFrame;

// Handed to the reader with each frame. It does not cap uploaded text: the upload of 1,000,000
// bytes further down is read under this limit of 65,536.
constexpr std::size_t kLimit = 64 * 1024;
const std::string kToken = "0123456789abcdef0123456789abcdef";

PageFrame Read(const std::string& json) {
  return ReadPageFrame(QByteArray::fromStdString(json), kToken, kLimit);
}

// Builds the frame through QJsonDocument, so that line ends and quotes in the text are escaped and
// reach the reader unchanged. The last argument is the frame's key, "upload" or "parse"; tests
// look for the id 7 in what comes back.
std::string Upload(const std::string& header, const std::string& name, const std::string& text,
                   const char* ask = "upload") {
  const QJsonObject file{{"header", QString::fromStdString(header)},
                         {"name", QString::fromStdString(name)},
                         {"text", QString::fromStdString(text)}};
  const QJsonObject frame{{"id", 7}, {"csrf", QString::fromStdString(kToken)}, {ask, file}};
  return QJsonDocument(frame).toJson(QJsonDocument::Compact).toStdString();
}

TEST(WebFrames, AFrameThatIsNotWhatThePagesSendIsRefusedSayingWhy) {
  // The right token, put into a case so that its refusal comes from the fault it shows and not
  // from the token.
  const std::string t = "\"csrf\":\"" + kToken + "\"";
  struct Case {
    std::string frame, why;
    bool has_id;
  };
  const Case cases[] = {
      {"{\"id\":1,", "not JSON", false},
      {"[1,2]", "a frame is a JSON object", false},
      {"{" + t + ",\"scpi\":\"*IDN?\"}", "\"id\" must be a whole number", false},
      {"{\"id\":-1," + t + ",\"scpi\":\"*IDN?\"}", "\"id\" must be a whole number", false},
      {"{\"id\":1.5," + t + ",\"scpi\":\"*IDN?\"}", "\"id\" must be a whole number", false},
      {"{\"id\":9007199254740992," + t + ",\"scpi\":\"*IDN?\"}", "\"id\" must be", false},
      {"{\"id\":\"1\"," + t + ",\"scpi\":\"*IDN?\"}", "\"id\" must be", false},
      {"{\"id\":1,\"scpi\":\"*IDN?\"}", "no csrf token", true},
      {"{\"id\":1,\"csrf\":\"0123\",\"scpi\":\"*IDN?\"}", "csrf token is wrong", true},
      {"{\"id\":1," + t + ",\"scpi\":\"*IDN?\",\"x\":1}", "unknown key \"x\"", true},
      {"{\"id\":1," + t + "}", "a frame has one of", true},
      {"{\"id\":1," + t + ",\"scpi\":\"*IDN?\",\"cancel\":true}", "a frame has one of", true},
      {"{\"id\":1," + t + ",\"cancel\":1}", "\"cancel\" is true", true},
      {"{\"id\":1," + t + ",\"scpi\":7}", "\"scpi\" must be a string", true},
      {"{\"id\":1," + t + ",\"scpi\":\"*IDN?\\n*IDN?\"}", "one program message a frame", true},
      {"{\"id\":1," + t + ",\"scpi\":\"MEM:SMEM:LOAD? \\\"f\\\",#15ab\"}", "ends inside a block",
       true},
      {"{\"id\":1," + t + ",\"upload\":\"smem.txt\"}", "\"upload\" is an object", true},
      {"{\"id\":1," + t + ",\"parse\":{\"header\":\"MEM:SMEM:LOAD?\",\"name\":\"a\"}}",
       "\"parse\"'s \"text\" must be a string", true},
      {"{\"id\":1," + t +
           ",\"upload\":{\"header\":\"MEM:SMEM:LOAD?\",\"name\":\"a\",\"text\":\"\",\"p\":1}}",
       "unknown key \"p\" in \"upload\"", true},
      {"{\"id\":1," + t + ",\"upload\":{\"header\":\"REG:VAL\",\"name\":\"a\",\"text\":\"1\"}}",
       "not a command that reads a file (MEMory:SMEM:LOAD?, MEMory:SMEM:VERify?, CONFig:LOAD?, "
       "CONFig:VERify?)",
       true},
      {"{\"id\":1," + t +
           ",\"upload\":{\"header\":\"MEM:SMEM:LOADX?\",\"name\":\"a\",\"text\":\"1\"}}",
       "not a command that reads a file", true},
      {"{\"id\":1," + t +
           ",\"upload\":{\"header\":\"MEM:SMEM:LOAD\",\"name\":\"a\",\"text\":\"1\"}}",
       "not a command that reads a file", true},
      {"{\"id\":1," + t +
           ",\"upload\":{\"header\":\"MEM:SMEM:LOAD?\",\"name\":\"a\\u0000b\",\"text\":\"1\"}}",
       "control character", true},
  };
  for (const auto& c : cases) {
    const PageFrame frame = Read(c.frame);
    EXPECT_EQ(frame.kind, PageFrame::Kind::Refused) << c.frame;
    EXPECT_NE(frame.why.find(c.why), std::string::npos) << c.frame << ": " << frame.why;
    EXPECT_TRUE(frame.message.empty()) << c.frame;
    // The id is null exactly when has_id is false: a frame refused for its token or contents still
    // carries its id, one whose id is bad or unreadable cannot.
    EXPECT_EQ(frame.id.isNull(), !c.has_id) << c.frame;
  }
}

TEST(WebFrames, AnSmemUploadIsReadByTheLoadsReaderAndBecomesTheWritesOfItsLocations) {
  // Beyond a byte the value is stored saturated, as the load stores it.
  const PageFrame frame = Read(Upload("MEMory:SMEM:LOAD?", "smem.txt", " 11 \r\n 300 \r\n-5\n"));
  ASSERT_EQ(frame.kind, PageFrame::Kind::Upload) << frame.why;
  EXPECT_EQ(frame.number, 7);
  // Each line's position, from 1, is its location. Blanks and either kind of line end are dropped,
  // 300 is cut to 255 and -5 raised to 0. The steps checked next are these three writes.
  EXPECT_EQ(frame.message, "MEMory:SMEM:VALue 1,11;MEMory:SMEM:VALue 2,255;MEMory:SMEM:VALue 3,0");
  EXPECT_EQ(frame.steps, 3);
  // The file's values stay as written; only the message saturates them.
  EXPECT_EQ(frame.file.value("values").toArray(), (QJsonArray{11, 300, -5}));

  // Only the first 132 lines count, as when the file is read from a disk.
  std::string big;
  while (big.size() < 1000 * 1000) big += " 1 \r\n";
  // 200,000 lines of five bytes go in. The header is in short form, in lower case and with a
  // leading colon, and still names the load.
  const PageFrame cut = Read(Upload(":mem:smem:load?", "big.txt", big));
  ASSERT_EQ(cut.kind, PageFrame::Kind::Upload) << cut.why;
  EXPECT_EQ(cut.steps, 132);
  EXPECT_EQ(cut.file.value("values").toArray().size(), 132);

  // Refused with the reader's message, naming the file and the line.
  const PageFrame bad = Read(Upload("MEM:SMEM:LOAD?", "bad.txt", " 1 \r\n 2 \r\n abc \r\n"));
  EXPECT_EQ(bad.kind, PageFrame::Kind::Refused);
  EXPECT_EQ(bad.why,
            "\"bad.txt\", line 3: \" abc \" is not a whole decimal number. Nothing was written to "
            "SMEM.");
  EXPECT_EQ(bad.number, 7);
}

TEST(WebFrames, AConfigurationUploadIsItsRowsOneUnitAndAParseRunsNothing) {
  const std::string config = "# two\n1e 44\n0x1F 0x55\n0f 01\n";
  const PageFrame load = Read(Upload("CONF:LOAD?", "c.qvregs", config));
  ASSERT_EQ(load.kind, PageFrame::Kind::Upload) << load.why;
  // Rows become address and value pairs in decimal: 1e 44 gives 30,68 and 0x1F 0x55 gives 31,85.
  // As one unit and not a series of writes, it has 0 steps.
  EXPECT_EQ(load.message, "CONFig:LOAD? \"c.qvregs\",30,68,31,85");
  EXPECT_EQ(load.steps, 0);
  EXPECT_EQ(load.file.value("settings").toArray(),
            (QJsonArray{QJsonArray{30, 68}, QJsonArray{31, 85}}));
  ASSERT_EQ(load.file.value("skipped").toArray().size(), 1);
  EXPECT_TRUE(load.file.value("skipped").toArray()[0].toString().startsWith(
      "\"c.qvregs\", line 4: RegMemCtrl (0x0F) skipped"));

  const PageFrame parse = Read(Upload("CONFig:VERify?", "c.qvregs", config, "parse"));
  EXPECT_EQ(parse.kind, PageFrame::Kind::Parse);
  EXPECT_TRUE(parse.message.empty());
  // The load and the verify header read the same text into equal objects, skipped rows included,
  // so a parse shows what an upload would use.
  EXPECT_EQ(parse.file, load.file);

  // A comment and a skipped register leave no settings, which is refused for a parse as well.
  const PageFrame empty = Read(Upload("CONFig:LOAD?", "c.qvregs", "# nothing\n0f 01\n", "parse"));
  EXPECT_EQ(empty.kind, PageFrame::Kind::Refused);
  EXPECT_NE(empty.why.find("\"c.qvregs\" holds no register a configuration writes"),
            std::string::npos)
      << empty.why;
}

}  // namespace
}  // namespace qv
