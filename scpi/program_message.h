#pragma once
// One IEEE 488.2 program message (its terminator removed), read one
// program message unit at a time, as the units are executed in order:
//   [:]MNEMonic{:MNEMonic}[?] [PARAMETER{,PARAMETER}] {;UNIT}
//   *COMmon[?] [PARAMETER{,PARAMETER}]
// Parameters: decimal numbers (NRf), #H/#Q/#B numbers, strings in single
// or double quotes (a doubled quote stands for one), definite-length blocks
// #<n><length><bytes>, the indefinite block #0<bytes> (to the message's
// end), and character data (ON, OFF, MINimum ...).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/scpi_error.h"

namespace qv::scpi {

// Mnemonics are at most this long, as SCPI's long forms are.
inline constexpr std::size_t kMnemonicLimit = 12;

struct Parameter {
  enum class Kind { Decimal, NonDecimal, String, Block, Character };
  Kind kind = Kind::Decimal;
  std::string text;   // digits as sent, string content, block bytes, or the characters
  double number = 0;  // Decimal and NonDecimal
};

struct Header {
  bool common = false;  // *IDN?
  bool rooted = false;  // began with ':'
  std::vector<std::string> mnemonics;
  bool query = false;
  // As sent, with the colons: "*IDN?", ":REG:VAL?".
  std::string Text() const;
};

struct ProgramUnit {
  Header header;
  std::vector<Parameter> parameters;
};

class ProgramMessage {
 public:
  explicit ProgramMessage(std::string_view text) : text_(text) {}

  // Reads the next unit; false at the end of the message or at a syntax
  // error (Error() then says which, and the rest of the message is left).
  bool Next(ProgramUnit& unit);
  const ErrorEntry& Error() const { return error_; }

 private:
  bool Fail(int code, const std::string& what);
  void SkipSpace();
  bool ReadHeader(Header& header);
  bool ReadMnemonic(std::string& into);
  bool ReadParameter(Parameter& parameter);
  bool ReadNumber(Parameter& parameter);
  bool ReadNonDecimal(Parameter& parameter);
  bool ReadString(Parameter& parameter);
  bool ReadBlock(Parameter& parameter);
  bool AtEnd() const { return pos_ >= text_.size(); }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool first_ = true;
  bool done_ = false;
  ErrorEntry error_;
};

// 488.2's white space: every byte from 0 to 32 but the newline.
bool IsWhiteSpace(char c);

}  // namespace qv::scpi
