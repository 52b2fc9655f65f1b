// The board's journal: the ring and its text, and two raw-socket clients
// working on one board in time, each reading what both did.

#include "server/board_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/journal_reading.h"
#include "scpi/program_message.h"
#include "support/board_server_fixture.h"

namespace qv {
namespace {

using server::BoardJournal;
using test::RawClient;
using test::TestServer;
using namespace std::chrono_literals;

// The server's configuration and the clients' logins share this value, and the two-client test
// searches the journal text for it.
constexpr const char* kSecret = "correct horse battery staple";

server::ServerConfig WithSecret() {
  server::ServerConfig config;
  config.secret = kSecret;
  config.limits.backoff.first = 0ms;  // the back-off has tests of its own
  return config;
}

// Splits at newlines and leaves them out. Anything after the last newline would not be returned,
// so the check on start makes an unterminated text fail the test.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the text ends with a newline";
  return lines;
}

// The remainder after the last tab is a field as well, so a line that ends in a tab yields a final
// empty field. An entry with an empty response thus still has five fields. Escapes are left as
// they are.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1) {
    fields.push_back(line.substr(start, end - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// A definite-length block answered on its own, its text.
std::string ReadBlock(RawClient& client, const std::string& query) {
  // The client reads by lines, so the block is put together again from them. For "1\t0\n" the
  // reply is #14, those 4 bytes and the response's newline: the first line gives the body without
  // its newline, which is added back. This works only for blocks whose data ends in a newline.
  const std::string first = client.Query(query);
  if (first.size() < 2 || first[0] != '#') return "<not a block: " + first + ">";
  const std::size_t digits = static_cast<std::size_t>(first[1] - '0');
  const std::size_t length = std::stoul(first.substr(2, digits));
  std::string body = first.substr(2 + digits) + "\n";
  while (body.size() < length) {
    const auto line = client.Line();
    // Problems come back as text in angle brackets, so the caller's comparison fails and shows
    // what was received.
    if (!line) return "<cut short: " + body + ">";
    body += *line + "\n";
  }
  EXPECT_EQ(client.Line().value_or("<none>"), "") << "the response's own newline";
  EXPECT_EQ(body.size(), length) << body;
  return body;
}

// Parses the text with the real parser and returns its first unit; anything after that is ignored.
scpi::ProgramUnit Unit(const std::string& text) {
  scpi::ProgramMessage message(text);
  scpi::ProgramUnit unit;
  EXPECT_TRUE(message.Next(unit)) << text;
  return unit;
}

TEST(BoardJournal, FieldsEscapeTabNewlineAndBackslashAndComeBackWhole) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"line\nnext", "line\\nnext"},
      {"back\\slash", "back\\\\slash"},
      {"\\t is not a tab", "\\\\t is not a tab"},
      {"", ""},
  };
  // Checks both directions. A backslash followed by a t must have its backslash doubled, or
  // reading it back would turn the two characters into a tab.
  for (const auto& c : cases) {
    EXPECT_EQ(server::EscapeField(c.text), c.escaped) << c.text;
    EXPECT_EQ(UnescapeJournalField(c.escaped), c.text) << c.escaped;
  }
}

TEST(BoardJournal, TheRingKeepsTheNewestAndCountsWhatWasLost) {
  BoardJournal journal(3);
  std::vector<std::uint64_t> told;
  const auto token =
      journal.Subscribe([&](const server::JournalEntry& e) { told.push_back(e.seq); });
  // Five entries go into a ring of three, so 1 and 2 are lost and 3 to 5 stay. Odd ones come from
  // client 7 and even ones from client 8.
  for (int i = 1; i <= 5; ++i) {
    journal.Add(i % 2 ? 7 : 8, "127.0.0.1:" + std::to_string(1000 + i),
                "REG:VAL? " + std::to_string(i), std::to_string(i * 10));
  }
  EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(journal.Next(), 6u);
  // The first line holds the next sequence number and how many of the requested entries are gone:
  // 6 and 2 here. The second field of an entry is 1 when the client asking, 7, is the one that
  // sent it.
  EXPECT_EQ(journal.Text(1, 7),
            "6\t2\n"
            "3\t1\t127.0.0.1:1003\tREG:VAL? 3\t30\n"
            "4\t0\t127.0.0.1:1004\tREG:VAL? 4\t40\n"
            "5\t1\t127.0.0.1:1005\tREG:VAL? 5\t50\n");
  EXPECT_EQ(journal.Text(0, 8), journal.Text(1, 8)) << "0 asks for everything, as 1 does";
  // Asking from 2 misses only entry 2, so the count of lost entries falls to 1: it depends on
  // where the reader starts.
  EXPECT_EQ(journal.Text(2, 8).substr(0, 4), "6\t1\n");
  EXPECT_EQ(journal.Text(5, 8), "6\t0\n5\t0\t127.0.0.1:1005\tREG:VAL? 5\t50\n");
  EXPECT_EQ(journal.Text(6, 8), "6\t0\n") << "nothing new yet";
  // A start beyond the next number gives the same answer as having read everything.
  EXPECT_EQ(journal.Text(99, 8), "6\t0\n");
  journal.Unsubscribe(token);
  journal.Add(7, "x", "y", "z");
  EXPECT_EQ(told.size(), 5u) << "not told after Unsubscribe";
}

TEST(BoardJournal, UnitsShowAsSentTheSecretRedactedAndLongFieldsCut) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"REG:VAL 31,#H1F", "REG:VAL 31,#H1F"},
      {"mem:smem:ver? 'it''s.txt',1,2", "mem:smem:ver? \"it's.txt\",1,2"},
      {"MEM:SMEM:LOAD #15abcde", "MEM:SMEM:LOAD #15abcde"},
      {"SYNC:MODE EXTernal", "SYNC:MODE EXTernal"},
      {"*RST", "*RST"},
      {"SYST:PASS \"hunter2\"", "SYST:PASS <redacted>"},
      {"system:password:cenable #17hunter2", "system:password:cenable <redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(server::UnitText(Unit(c.message)), c.text) << c.message;
  const std::string upload = "MEM:SMEM:LOAD #45000" + std::string(5000, '7');
  const std::string shown = server::UnitText(Unit(upload));
  // The cut text is followed by the full length, here 14 + 6 + 5000 = 5020 bytes, so a reader can
  // tell how much was sent.
  EXPECT_EQ(shown, upload.substr(0, server::kJournalFieldBytes) + "... (" +
                       std::to_string(upload.size()) + " bytes)");
}

// Two clients work on one board by turns; each reads what both did, in the
// order it ran, its own units marked.
TEST(BoardJournal, TwoClientsOnOneBoardReadOneJournal) {
  TestServer server(WithSecret());
  RawClient a(server.Port()), b(server.Port());
  const std::string pass = std::string("SYST:PASS \"") + kSecret + "\"\n";
  a.Send(pass);
  b.Send(pass);
  EXPECT_EQ(a.Query("*IDN?").empty(), false);
  // Query waits for the answer, so this message has run before the other client sends its own;
  // that fixes the order of the entries. Its two units make two entries.
  EXPECT_EQ(a.Query("REG:VAL 31,17;VAL? 31"), "17");
  EXPECT_EQ(b.Query("REG:VAL? 31"), "17");
  EXPECT_EQ(a.Query("SYST:LOCK:REQ?"), "1");
  b.Send("REG:VAL 31,99\n");
  // Besides checking the refusal, this waits until b's write has been handled, before a goes on.
  EXPECT_EQ(b.Query("SYST:ERR?").substr(0, 5), "-203,");
  // A string with a tab and a backslash, and a value out of range.
  EXPECT_EQ(a.Query("MEM:SMEM:VER? \"a\tb\\c\",1,2").empty(), false);
  a.Send("REG:VAL 31,999\n");
  EXPECT_EQ(a.Query("SYST:ERR?").substr(0, 5), "-222,");
  a.Send("SYST:LOCK:REL\n");

  const std::string seen_by_b = ReadBlock(b, "SYST:JOUR? 1");
  const std::vector<std::string> lines = Lines(seen_by_b);
  // One header line and six entries. Units that were refused or failed are entries too, with their
  // error as the response.
  ASSERT_EQ(lines.size(), 7u) << seen_by_b;
  EXPECT_EQ(lines[0], "7\t0");
  struct Expected {
    const char* self;
    const char* unit;
    const char* response;  // its start
  };
  const Expected expected[] = {
      {"0", "REG:VAL 31,17", ""},
      {"0", "VAL? 31", "17"},
      {"1", "REG:VAL? 31", "17"},
      {"1", "REG:VAL 31,99", "-203,\"Command protected; the board is locked by 127.0.0.1:"},
      {"0", "MEM:SMEM:VER? \"a\\tb\\\\c\",1,2", ""},
      {"0", "REG:VAL 31,999", "-222,\"Data out of range"},
  };
  std::string peer_a;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto fields = Fields(lines[i + 1]);
    ASSERT_EQ(fields.size(), 5u) << lines[i + 1];
    EXPECT_EQ(fields[0], std::to_string(i + 1));
    EXPECT_EQ(fields[1], expected[i].self) << lines[i + 1];
    EXPECT_EQ(fields[2].rfind("127.0.0.1:", 0), 0u) << lines[i + 1];
    EXPECT_EQ(fields[3], expected[i].unit);
    EXPECT_EQ(fields[4].rfind(expected[i].response, 0), 0u) << lines[i + 1];
    if (i == 0) peer_a = fields[2];
    // The first entry is a's, so its address identifies a. B is reading, so a's entries must carry
    // 0 and those from the other address 1.
    EXPECT_EQ(fields[2] == peer_a, expected[i].self[0] == '0') << lines[i + 1];
  }
  EXPECT_EQ(seen_by_b.find(kSecret), std::string::npos) << "never the secret";
  // The search is case-sensitive, so "locked" in the refused write's response does not match LOCK.
  for (const char* answered_by_the_server : {"IDN", "LOCK", "ERR", "JOUR", "PASS", "OPC"}) {
    EXPECT_EQ(seen_by_b.find(answered_by_the_server), std::string::npos) << answered_by_the_server;
  }

  // A reads from where it left off: only what came since, its own marked.
  EXPECT_EQ(a.Query("REG:VAL? 2").empty(), false);
  // 7 is the next number that b's reading reported, so it is the first entry a has not seen. A
  // second reader starts from a number of its own choosing, as reading removes nothing.
  const std::vector<std::string> later = Lines(ReadBlock(a, "SYST:JOUR? 7"));
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0], "8\t0");
  EXPECT_EQ(later[1].substr(0, 4), "7\t1\t");
}

// Nothing a client sends before it gives the secret is kept.
TEST(BoardJournal, AStrangersUnitsAreNotKept) {
  TestServer server(WithSecret());
  RawClient stranger(server.Port()), member(server.Port());
  stranger.Send("REG:VAL 31,5\nSYST:PASS \"wrong\"\n");
  member.Send(std::string("SYST:PASS \"") + kSecret + "\"\n");
  EXPECT_EQ(member.Query("*OPC?"), "1");
  // The next number is still 1 with nothing lost, so the stranger's write did not even use up a
  // sequence number.
  EXPECT_EQ(ReadBlock(member, "SYST:JOUR? 0"), "1\t0\n");
}

}  // namespace
}  // namespace qv
