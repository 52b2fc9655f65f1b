// The program message grammar against a table of valid and malformed
// messages: what each unit reads as, or which error stops the message.

#include "scpi/program_message.h"

#include <gtest/gtest.h>

namespace qv::scpi {
namespace {

// "H(:REG:VAL?) D(31) N(31) S(ab) B(3) C(ON) | ..." for the units read.
std::string Render(std::string_view text, int& error) {
  ProgramMessage message(text);
  ProgramUnit unit;
  std::string out;
  // Next returns false both at the end of the text and at an error. Units read before an error are
  // already in out, which lets a test check them together with the code.
  while (message.Next(unit)) {
    if (!out.empty()) out += " | ";
    out += unit.header.Text();
    for (const auto& p : unit.parameters) {
      switch (p.kind) {
        // std::to_string writes a floating-point value with six decimals, so 31 shows as 31.000000
        // in the tables below.
        case Parameter::Kind::Decimal: out += " D(" + std::to_string(p.number) + ")"; break;
        case Parameter::Kind::NonDecimal:
          out += " N(" + std::to_string(static_cast<long long>(p.number)) + ")";
          break;
        case Parameter::Kind::String: out += " S(" + p.text + ")"; break;
        // Shows the size alone, since block data may hold any bytes, including the separators used
        // in this text.
        case Parameter::Kind::Block: out += " B(" + std::to_string(p.text.size()) + ")"; break;
        case Parameter::Kind::Character: out += " C(" + p.text + ")"; break;
      }
    }
  }
  // Read after the loop, once Next has given its final false; the code is kNoError if the text
  // simply ended.
  error = message.Error().code;
  return out;
}

TEST(ProgramMessage, ReadsEveryFormOfHeaderAndData) {
  struct Case {
    std::string_view text;
    const char* units;
  };
  // Separators inside strings and blocks are data. In #15ab;cd the 1 announces one length digit
  // and the 5 takes in "ab;cd", semicolon included; #212 likewise covers 12 bytes up to the d, and
  // the comma after them separates the next parameter. A #0 block has no length and runs to the
  // end of the message, here 22 bytes. A single trailing semicolon is accepted, and so is an empty
  // message.
  const Case cases[] = {
      {"*IDN?", "*IDN?"},
      {"  *rst ; *cls  ", "*rst | *cls"},
      {"REG:VAL? 31", "REG:VAL? D(31.000000)"},
      {":REGister:VALue 31,165", ":REGister:VALue D(31.000000) D(165.000000)"},
      {"reg:val 31 , 165", "reg:val D(31.000000) D(165.000000)"},
      {"REG:VAL? #H1F", "REG:VAL? N(31)"},
      {"REG:VAL #h1f,#Q17,#b101", "REG:VAL N(31) N(15) N(5)"},
      {"A -1.5e2,+.5,7.", "A D(-150.000000) D(0.500000) D(7.000000)"},
      {"A \"say \"\"hi\"\"\",'it''s'", "A S(say \"hi\") S(it's)"},
      {"A \"a;b,c\";B", "A S(a;b,c) | B"},
      {"A #15ab;cd", "A B(5)"},
      {"A #212\n;,\"'#:?abcd,B", "A B(12) C(B)"},
      {"A #10,ON", "A B(0) C(ON)"},
      {"A #0any bytes; even, these", "A B(22)"},
      {"SYNC:MODE ON,keep", "SYNC:MODE C(ON) C(keep)"},
      {"A;", "A"},
      {"", ""},
      {"   \r", ""},
      {"A\r", "A"},
      {"SYST:ERR?;:SYST:ERR:COUN?", "SYST:ERR? | :SYST:ERR:COUN?"},
      {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
  };
  for (const auto& c : cases) {
    // Starts at a value that is not kNoError, so the check below also shows that Render set it.
    int error = -1;
    EXPECT_EQ(Render(c.text, error), c.units) << c.text;
    EXPECT_EQ(error, kNoError) << c.text;
  }
}

TEST(ProgramMessage, NamesWhatIsWrongAndKeepsTheUnitsBeforeIt) {
  struct Case {
    std::string_view text;
    int error;
    const char* before;  // the units read before the error
  };
  // Several rows sit one step beyond a valid form above: 13 letters where 12 are accepted, an
  // empty unit between two semicolons where a trailing one is allowed, and #15 followed by 3 bytes
  // of the 5 it announces. A string closes only at the kind of quote that opened it, so 'open" is
  // still open at the end.
  const Case cases[] = {
      {"*IDN??", kSyntaxError, ""},
      {"REG:VAL,1", kInvalidSeparator, ""},
      {"REG:VAL 1 2", kInvalidSeparator, ""},
      {"REG:VAL 1,", kSyntaxError, ""},
      {"REG:VAL ,1", kSyntaxError, ""},
      {"A;;B", kSyntaxError, "A"},
      {"REG::VAL", kSyntaxError, ""},
      {"REG:", kSyntaxError, ""},
      {":", kSyntaxError, ""},
      {"*", kSyntaxError, ""},
      {"1REG", kSyntaxError, ""},
      {"\x7fREG", kInvalidCharacter, ""},
      {"ABCDEFGHIJKLM", kProgramMnemonicTooLong, ""},
      {"A ABCDEFGHIJKLM", kProgramMnemonicTooLong, ""},
      {"A 1.2.3", kInvalidCharacterInNumber, ""},
      {"A 5V", kInvalidCharacterInNumber, ""},
      {"A -", kNumericDataError, ""},
      {"A 1e", kNumericDataError, ""},
      {"A #H", kNumericDataError, ""},
      {"A #HFG", kInvalidCharacterInNumber, ""},
      {"A #B102", kInvalidCharacterInNumber, ""},
      {"A #X1", kSyntaxError, ""},
      {"A #", kSyntaxError, ""},
      {"A \"open", kInvalidStringData, ""},
      {"A 'open\"", kInvalidStringData, ""},
      {"A #3", kInvalidBlockData, ""},
      {"A #3 12abc", kInvalidBlockData, ""},
      {"A #15abc", kInvalidBlockData, ""},
      {"A (1+2)", kInvalidCharacter, ""},
      {"B;A @", kInvalidCharacter, "B"},
  };
  for (const auto& c : cases) {
    int error = 0;
    // The rendered text must equal the units before the error, so a unit that was only partly read
    // must not appear in it.
    EXPECT_EQ(Render(c.text, error), c.before) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ProgramMessage, AnErrorNamesAPositionAndNothingOfTheText) {
  // The string is never closed, so the error arises inside a password. An error's detail can reach
  // the error queue and be read back, so it must not quote the text.
  ProgramMessage message("SYST:PASS \"hunter2");
  ProgramUnit unit;
  // The body is empty on purpose: the loop only drives the parser on to its error.
  while (message.Next(unit)) {
  }
  EXPECT_EQ(message.Error().code, kInvalidStringData);
  EXPECT_EQ(message.Error().detail.find("hunter2"), std::string::npos) << message.Error().detail;
  EXPECT_NE(message.Error().detail.find("at byte"), std::string::npos) << message.Error().detail;
}

}  // namespace
}  // namespace qv::scpi
