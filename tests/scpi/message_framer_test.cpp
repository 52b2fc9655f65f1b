// Framing a byte stream into messages: where newlines end a message and
// where they are data, however the bytes arrive, and what a message over
// the limit costs.

#include "scpi/message_framer.h"

#include <gtest/gtest.h>

namespace qv::scpi {
namespace {

std::vector<std::string> Frame(std::string_view stream, std::size_t limit, std::size_t chunk) {
  MessageFramer framer(limit);
  std::vector<FramedMessage> out;
  for (std::size_t at = 0; at < stream.size(); at += chunk)
    framer.Feed(stream.substr(at, chunk), out);
  std::vector<std::string> texts;
  for (const auto& m : out) texts.push_back(m.overrun ? "<overrun>" : m.text);
  return texts;
}

TEST(MessageFramer, EndsMessagesAtNewlinesOutsideBlocksHoweverTheBytesArrive) {
  struct Case {
    std::string stream;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"*IDN?\n*RST\n", {"*IDN?", "*RST"}},
      {"A\r\nB\n", {"A\r", "B"}},
      {"\n\n", {"", ""}},
      {"A #15a\nb\nc\nB\n", {"A #15a\nb\nc", "B"}},
      {"A #212\n\n\n\n\n\n\n\n\n\n\n\n\nB\n", {"A #212\n\n\n\n\n\n\n\n\n\n\n\n", "B"}},
      {"A \"x\ny\"\n", {"A \"x", "y\""}},  // an open string ends at the newline
      {"A 'it''s'\n", {"A 'it''s'"}},
      {"A #0bytes\nB\n", {"A #0bytes", "B"}},
      {"A #H1F\n", {"A #H1F"}},
      {"A #3x\nB\n", {"A #3x", "B"}},  // a malformed block: the parser says so
      {"A #10\nB\n", {"A #10", "B"}},
      {"partial", {}},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk :
         {c.stream.size() ? c.stream.size() : 1, std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(Frame(c.stream, 1024, chunk), c.messages) << c.stream << " in pieces of " << chunk;
    }
  }
}

TEST(MessageFramer, DropsAMessageOverTheLimitWholeAndKeepsTheNext) {
  const std::string big = "A " + std::string(100, '1') + "\nB\n";
  EXPECT_EQ(Frame(big, 64, 7), (std::vector<std::string>{"<overrun>", "B"}));
  // A block longer than the limit is skipped as its length says, newlines and all.
  const std::string block = "A #3100" + std::string(50, '\n') + std::string(50, 'x') + "\nB\n";
  EXPECT_EQ(Frame(block, 64, 5), (std::vector<std::string>{"<overrun>", "B"}));
  EXPECT_EQ(Frame(std::string(64, 'a') + "\n", 64, 64),
            (std::vector<std::string>{std::string(64, 'a')}));
}

// The limit counts the message's bytes without its newline: a message of
// exactly the limit is whole, one byte more is an overrun, in text and in a
// block alike, however the bytes arrive.
TEST(MessageFramer, TheLimitIsAMessagesLengthExactlyAndOneMoreIsTooLong) {
  const std::size_t limit = 64;
  auto text = [](std::size_t n) { return std::string(n, 'a'); };
  auto block = [](std::size_t n) {  // "A #2LL" then data filling the message to n bytes
    const std::size_t data = n - 6;
    return "A #2" + std::to_string(data) + std::string(data, '\n');
  };
  struct Case {
    std::string message;
    bool whole;
  };
  const Case cases[] = {
      {text(limit), true},  {text(limit + 1), false},  {text(limit - 1), true},
      {block(limit), true}, {block(limit + 1), false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.message.size() == limit + 1, !c.whole);
    for (const std::size_t chunk : {c.message.size() + 3, std::size_t{1}, std::size_t{7}}) {
      const auto messages = Frame(c.message + "\nB\n", limit, chunk);
      const std::vector<std::string> expected = {c.whole ? c.message : "<overrun>", "B"};
      EXPECT_EQ(messages, expected) << c.message.size() << " bytes in pieces of " << chunk;
    }
  }
}

TEST(MessageFramer, ABlockAnnouncedLongerThanTheLimitIsKnownAtItsHeader) {
  const std::size_t limit = 64;
  struct Case {
    std::string header;  // the block's announced length: the limit, one more, far more
    bool too_long;
  };
  const Case cases[] = {{"#264", false}, {"#265", true}, {"#9999999999", true}};
  for (const Case& c : cases) {
    MessageFramer framer(limit);
    std::vector<FramedMessage> out;
    framer.Feed("A " + c.header, out);
    EXPECT_EQ(framer.BlockTooLong(), c.too_long) << c.header << ": known before its bytes come";
    EXPECT_TRUE(out.empty());
  }
}

TEST(MessageFramer, TellsWhetherTheBytesWaitingHoldAQuery) {
  MessageFramer framer(1024);
  std::vector<FramedMessage> out;
  framer.Feed("SYST:PASS \"a?b\"", out);
  EXPECT_FALSE(framer.PendingQuery()) << "a ? in a string is no query";
  framer.Feed(";*IDN?", out);
  EXPECT_TRUE(framer.PendingQuery());
  EXPECT_EQ(framer.Pending(), 21u);
  framer.DropPending();
  EXPECT_EQ(framer.Pending(), 0u);
  framer.Feed("*OPC?\n", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, "*OPC?");
}

}  // namespace
}  // namespace qv::scpi
