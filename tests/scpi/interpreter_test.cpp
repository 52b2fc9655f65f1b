// Running program messages against a small set of commands: which header
// forms reach a command, SCPI's header path, that a message with a parse
// error runs nothing, that one stops at its first failure, the error queue
// and the status registers.

#include "scpi/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv::scpi {
namespace {

// Builds an interpreter over the library's status commands and a few small commands whose handlers
// write to the fixture's own members. A test sends program messages through Run and then looks at
// the response text, at ran_ for the handlers that got as far as recording themselves, and at the
// error queue. Registers, the mode flag and queued errors last from one message to the next within
// a test, so the order of messages matters. The handlers capture this, so the fixture has to stay
// where it was constructed.
class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() : set_(Commands()), interpreter_(set_) {}

  std::vector<CommandDef> Commands() {
    std::vector<CommandDef> commands = StatusCommands();
    commands.push_back({"REGister:VALue", 2, 2, [this](Call& call) {
                          const int address = call.Integer(0, "ADDR", 0, 31);
                          // Both values are read before ran_ gets its entry, so "write N" stands
                          // for a call whose address and data were both accepted.
                          registers_[static_cast<std::size_t>(address)] =
                              call.Integer(1, "DATA", 0, 255);
                          ran_.push_back("write " + std::to_string(address));
                        }});
    commands.push_back({"REGister:VALue?", 1, 1, [this](Call& call) {
                          const int address = call.Integer(0, "ADDR", 0, 31);
                          ran_.push_back("read " + std::to_string(address));
                          call.Respond(
                              std::to_string(registers_[static_cast<std::size_t>(address)]));
                        }});
    commands.push_back(
        {"SYSTem:MODE[:STATe]", 1, 1, [this](Call& call) { mode_ = call.Boolean(0, "state"); }});
    commands.push_back(
        {"SYSTem:MODE[:STATe]?", 0, 0, [this](Call& call) { call.Respond(mode_ ? "1" : "0"); }});
    commands.push_back(
        {"MEMory:DATA", 1, 300, [this](Call& call) { data_ = call.Integers(0, "value", 0, 255); }});
    // The angle brackets show where the decoded text begins and ends, and they count towards the
    // length of the answer: "abc" is answered in 5 bytes.
    commands.push_back(
        {"TEXT?", 1, 1, [](Call& call) { call.Respond(QuoteOf(call.Bytes(0, "text"))); }});
    return commands;
  }
  static std::string QuoteOf(const std::string& s) { return "<" + s + ">"; }

  // Drops the failed flag of the outcome; a failure shows as a short or empty response and as an
  // entry that stays in the error queue until something reads it.
  std::string Run(std::string_view message) { return interpreter_.Execute(message).response; }
  // Reading empties the queue, so each call reports what was queued since the last one. It is a
  // message of its own and goes through the same interpreter.
  std::string Errors() { return Run("SYST:ERR:ALL?"); }

  std::array<int, 32> registers_{};
  bool mode_ = false;
  std::vector<int> data_;
  std::vector<std::string> ran_;
  // Members are constructed in the order they are declared: the state the handlers write to comes
  // first, then the set, then the interpreter that is built from the set. Keep that order.
  CommandSet set_;
  Interpreter interpreter_;
};

TEST_F(InterpreterTest, HeadersInShortAndLongFormsAnyCaseWithOptionalNodes) {
  struct Case {
    std::string_view message;
    std::string_view response;
  };
  // The cases run in order on one interpreter. The first stores 7 in register 3, and the later
  // reads of that register expect to find it.
  const Case cases[] = {
      {"REG:VAL 3,7;VAL? 3", "7\n"},
      {"register:value? 3", "7\n"},
      {":ReGiStEr:VaLuE? #H3", "7\n"},
      {"REGI:VAL? 3", ""},  // neither form
      {"SYST:MODE ON;MODE?", "1\n"},
      {"syst:mode:stat off;:SYSTEM:MODE:STATE?", "0\n"},
      {"SYST:MODE 1;*IDN;MODE?", ""},     // *IDN is unknown here
      {"SYST:MODE 1;*CLS;MODE?", "1\n"},  // common commands keep the path
      {"SYST:MODE 0;REG:VAL? 3", "7\n"},  // not under SYST: found from the root
      {"TEXT? \"a;b\";TEXT? #13x\ny", "<a;b>;<x\ny>\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.message), c.response) << c.message;
}

TEST_F(InterpreterTest, AMessageThatDoesNotParseRunsNothingOfIt) {
  struct Case {
    std::string_view message;
    int error;
  };
  const Case cases[] = {
      {"REG:VAL 1,1;REG:VALU? 1", kUndefinedHeader},
      {"REG:VAL 1,1;REG:VAL? 1,2", kParameterNotAllowed},
      {"REG:VAL 1,1;REG:VAL 1", kMissingParameter},
      {"REG:VAL 1,1;REG:VAL? 1 1", kInvalidSeparator},
      {"REG:VAL 1,1;REG:VAL? \"1", kInvalidStringData},
      {"REG:VAL 1,1;REG:VAL?", kMissingParameter},
      {"REG:VAL 1,1;*IDN?", kUndefinedHeader},
  };
  for (const auto& c : cases) {
    // Each message opens with a valid write to register 1, so an entry in ran_ would mean that the
    // interpreter had started running units before it had checked the rest.
    ran_.clear();
    const Outcome outcome = interpreter_.Execute(c.message);
    EXPECT_TRUE(outcome.failed) << c.message;
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(ran_.empty()) << c.message << " ran " << ran_.front();
    // Pop takes the error out and the count must then be 0: one bad message queues exactly one
    // error, and the next case starts with an empty queue.
    EXPECT_EQ(interpreter_.Status().Pop().code, c.error) << c.message;
    EXPECT_EQ(interpreter_.Status().Count(), 0u);
  }
}

TEST_F(InterpreterTest, AMessageStopsAtItsFirstFailureWithTheAnswersBeforeIt) {
  // VAL? 40 fails its range check, so VAL 2,1 after it does not run and register 2 still holds 9.
  // The rounding check at the end of this test relies on that.
  EXPECT_EQ(Run("REG:VAL 2,9;VAL? 2;VAL? 40;VAL 2,1;VAL? 2"), "9\n");
  EXPECT_EQ(ran_, (std::vector<std::string>{"write 2", "read 2"}));
  EXPECT_EQ(Errors(), "-222,\"Data out of range; ADDR 40 is outside 0..31\"\n");
  EXPECT_EQ(Run("REG:VAL? \"2\""), "");
  EXPECT_EQ(Errors(), "-104,\"Data type error; ADDR must be a number\"\n");
  EXPECT_EQ(Run("SYST:MODE maybe"), "");
  EXPECT_EQ(Errors(), "-224,\"Illegal parameter value; state must be ON, OFF, 1 or 0\"\n");
  // 2.4 and 1.6 both round to address 2, which holds 9; 0.5 rounds to address 1, which was never
  // written and reads 0.
  EXPECT_EQ(Run("REG:VAL? 2.4;VAL? 1.6;VAL? 0.5"), "9;9;0\n")
      << "numbers are rounded, halves away from 0";
}

TEST_F(InterpreterTest, AMessageWhoseAnswersPassTheLimitEndsAtTheQueryThatWouldPassIt) {
  // TEXT? "abc" answers "<abc>", 5 bytes, and each answer after the first
  // adds its separator: the limit is checked on what the message would send.
  interpreter_.LimitResponse(11);
  struct Case {
    const char* message;
    const char* response;
    std::vector<std::string> ran;
    const char* errors;
  };
  // With a limit of 11, two answers of 5 bytes and their separator come to 5 + 1 + 5 = 11 and fit;
  // the final newline is not counted. Making the second answer 6 bytes gives 12, so it is dropped
  // and the two units behind it do not run. In the last case 1 + 1 + 13 = 15 is too long, and one
  // unit is left over. A first answer goes out whole whatever its length, as the 18 bytes of the
  // first case do.
  const Case cases[] = {
      {"TEXT? \"abcdefghijklmnop\"", "<abcdefghijklmnop>\n", {}, "0,\"No error\"\n"},
      {"TEXT? \"abc\";TEXT? \"abc\"", "<abc>;<abc>\n", {}, "0,\"No error\"\n"},
      {"TEXT? \"abc\";TEXT? \"abcd\";REG:VAL 1,7;VAL? 1",
       "<abc>\n",
       {},
       "-225,\"Out of memory; the answers of one message may come to 11 bytes (its first alone may "
       "be longer): this answer was dropped and 2 unit(s) after it did not run\"\n"},
      {"REG:VAL 3,4;VAL? 3;:TEXT? \"abcdefghijk\";:REG:VAL? 3",
       "4\n",
       {"write 3", "read 3"},
       "-225,\"Out of memory; the answers of one message may come to 11 bytes (its first alone may "
       "be longer): this answer was dropped and 1 unit(s) after it did not run\"\n"},
  };
  for (const Case& c : cases) {
    ran_.clear();
    EXPECT_EQ(Run(c.message), c.response) << c.message;
    EXPECT_EQ(ran_, c.ran) << c.message;
    // The error text is itself longer than 11 bytes; it arrives whole because it is the first
    // answer of its own message.
    EXPECT_EQ(Errors(), c.errors) << c.message;
  }
}

TEST_F(InterpreterTest, ValuesTravelAsAListOrAsOneBlock) {
  Run("MEM:DATA 1,2,#HFF");
  EXPECT_EQ(data_, (std::vector<int>{1, 2, 255}));
  // The data is built with an explicit length of 4 because its first byte is zero, which would
  // otherwise end the literal. In #14 the 1 says that one length digit follows, and the 4 is the
  // number of data bytes.
  Run(std::string("MEM:DATA #14") + std::string("\x00\x7f\x80\xff", 4));
  EXPECT_EQ(data_, (std::vector<int>{0, 127, 128, 255}));
  Run("MEM:DATA 1,256");
  EXPECT_EQ(Errors(), "-222,\"Data out of range; value 256 is outside 0..255\"\n");
}

TEST_F(InterpreterTest, TheErrorQueueKeepsItsOldestAndEndsInOverflow) {
  // The 40 has to stay above kErrorQueueSize, or the queue never overflows and the checks below
  // fail.
  for (int i = 0; i < 40; ++i) Run("NOPE " + std::to_string(i));
  EXPECT_EQ(Run("SYST:ERR:COUN?"), std::to_string(kErrorQueueSize) + "\n");
  EXPECT_EQ(Run("SYST:ERR?"), "-113,\"Undefined header; NOPE\"\n");
  std::string last;
  // Starts at 1 because one entry has already been read above; the last read of this loop
  // therefore takes the final entry, the overflow marker.
  for (std::size_t i = 1; i < kErrorQueueSize; ++i) last = Run("SYST:ERR?");
  EXPECT_EQ(last, "-350,\"Queue overflow\"\n");
  EXPECT_EQ(Run("SYST:ERR?"), "0,\"No error\"\n");
  EXPECT_EQ(Run("SYST:ERR:ALL?"), "0,\"No error\"\n");
}

// Its size exactly: that many errors are all kept; one more replaces the
// last with -350.
TEST_F(InterpreterTest, TheErrorQueueHoldsItsSizeAndOverflowsAtOneMore) {
  for (const std::size_t errors : {kErrorQueueSize, kErrorQueueSize + 1}) {
    // The number is part of the header here, so each queued error names its own message and the
    // last entry shows which one was kept.
    for (std::size_t i = 0; i < errors; ++i) Run("NOPE" + std::to_string(i));
    EXPECT_EQ(Run("SYST:ERR:COUN?"), std::to_string(kErrorQueueSize) + "\n") << errors;
    std::string last;
    for (std::size_t i = 0; i < kErrorQueueSize; ++i) last = Run("SYST:ERR?");
    EXPECT_EQ(last, errors == kErrorQueueSize
                        ? "-113,\"Undefined header; NOPE" + std::to_string(errors - 1) + "\"\n"
                        : std::string("-350,\"Queue overflow\"\n"))
        << errors << " errors";
    // The queue must be empty again before the second round, whose count would otherwise include
    // leftovers.
    EXPECT_EQ(Run("SYST:ERR?"), "0,\"No error\"\n");
  }
}

TEST_F(InterpreterTest, EventStatusAndStatusByte) {
  // Each class of error sets its bit of the event status register.
  Run("NOPE");                                    // command error: bit 5
  Run("REG:VAL? 99");                             // execution error: bit 4
  // Pushed straight into the status object, not caused by a message. The event register now holds
  // 32 + 16 + 4 = 52.
  interpreter_.Status().Push(kQueryInterrupted);  // query error: bit 2
  EXPECT_EQ(Run("*STB?"), "4\n") << "an error waits in the queue";
  // *ESE 32 lets the command error through to the summary bit, and the answer to *ESE? is already
  // waiting when *STB? runs, hence 32 + 16 + 4 = 52. That this equals the event register's value
  // is a coincidence.
  EXPECT_EQ(Run("*ESE 32;*ESE?;*STB?"), "32;52\n") << "ESB (32) and MAV (16) and EAV (4)";
  // 64 + 32 + 4 = 100: *STB? is the first query of this message, so the 16 is missing.
  EXPECT_EQ(Run("*SRE 32;*STB?"), "100\n")
      << "MSS (64) summarises ESB; no answer came before: no MAV";
  EXPECT_EQ(Run("*ESR?;*ESR?"), "52;0\n") << "read and cleared";
  // The register was cleared by the read before, so the 1 is the operation complete bit alone.
  EXPECT_EQ(Run("*OPC;*ESR?"), "1\n");
  EXPECT_EQ(Run("*OPC?;*WAI;SYST:VERS?"), "1;1999.0\n");
  EXPECT_EQ(Run("*CLS;*STB?"), "0\n")
      << "queue and events cleared; MAV is not set before the first answer";
  EXPECT_EQ(Run("*ESE 256"), "");
  EXPECT_EQ(Errors(), "-222,\"Data out of range; mask 256 is outside 0..255\"\n");
}

TEST_F(InterpreterTest, TheGateRefusesBeforeAnythingOfTheUnitRuns) {
  const Gate gate = [](const CommandDef& def) -> std::optional<Failure> {
    // The comparison is with the header as the command was defined, so it holds for whatever form
    // the client typed. The query is a separate command with its own header and passes.
    if (def.header == "REGister:VALue") return Failure{kCommandProtected, "locked"};
    return std::nullopt;
  };
  const Outcome outcome = interpreter_.Execute("REG:VAL? 1;REG:VAL 1,5;REG:VAL? 1", gate);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.response, "0\n");
  EXPECT_EQ(ran_, (std::vector<std::string>{"read 1"}));
  EXPECT_EQ(Errors(), "-203,\"Command protected; locked\"\n");
}

TEST(CommandSet, RefusesTwoCommandsOfOneHeaderAndKeywordsTooLong) {
  // The two spellings differ, but both accept SYST:MODE, so a header could not be resolved to one
  // command. Adding a question mark, as in the next check, makes a different header.
  EXPECT_THROW(CommandSet({{"SYSTem:MODE", 0, 0, {}}, {"SYST:MODE", 0, 0, {}}}),
               std::invalid_argument);
  EXPECT_NO_THROW(CommandSet({{"SYSTem:MODE", 0, 0, {}}, {"SYSTem:MODE?", 0, 0, {}}}));
  // CONFiguration has 13 letters, one more than a program mnemonic may have.
  EXPECT_THROW(CommandSet({{"CONFiguration:DATA", 0, 0, {}}}), std::invalid_argument);
}

// SYSTem:HELP:HEADers? answers one block, a header a line: both forms as
// the header, a query alone with ?/qonly/, a command alone with /nquery/.
TEST_F(InterpreterTest, TheHeadersQueryListsEveryHeaderOnceAsABlock) {
  const std::string answer = Run("SYST:HELP:HEAD?");
  ASSERT_TRUE(answer.starts_with("#")) << answer;
  // The byte after # says how many digits the length has. An answer starting with #3215 has three
  // digits, a length of 215, and its data from byte 5 on.
  const std::size_t digits = static_cast<std::size_t>(answer[1] - '0');
  const std::size_t length = std::stoul(answer.substr(2, digits));
  const std::string list = answer.substr(2 + digits, length);
  EXPECT_EQ(answer.size(), 2 + digits + length + 1) << "one block and the newline";
  std::vector<std::string> lines;
  // Steps past each newline, so the loop ends exactly at the end of the list when the last header
  // is terminated too.
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every header ends its line";
    lines.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  for (const char* expected :
       {":REGister:VALue", ":SYSTem:MODE[:STATe]", ":MEMory:DATA/nquery/", ":TEXT?/qonly/",
        "*CLS/nquery/", "*ESE", "*STB?/qonly/", ":SYSTem:HELP:HEADers?/qonly/"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected << " in\n" << list;
  }
  for (const auto& line : lines) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << " listed twice";
  }
}

}  // namespace
}  // namespace qv::scpi
