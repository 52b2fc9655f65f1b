/*
 * Reads a program message from front to back with one cursor, pos_, which the Read methods share
 * and move forward. Next takes one unit per call: a header, then parameters, each handed by its
 * first character to the reader of its kind. A successful call leaves the cursor at the ';' or the
 * end, where the following call picks up. A failure passes through Fail, which records the error
 * and ends the reading for good.
 */
#include "scpi/program_message.h"

#include <cmath>
#include <cstdlib>

namespace qv::scpi {
namespace {

// ASCII only, whatever the locale, and defined for bytes above 127, which std::isalpha is not when
// char is signed.
bool IsAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool IsWhiteSpace(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed and would pass as
  // white space.
  const auto u = static_cast<unsigned char>(c);
  return u <= 32 && u != '\n';
}

std::string Header::Text() const {
  std::string text = common ? "*" : rooted ? ":" : "";
  for (std::size_t i = 0; i < mnemonics.size(); ++i) {
    if (i) text += ':';
    text += mnemonics[i];
  }
  return query ? text + "?" : text;
}

// Returns false so that a reader can fail and return in one statement. The position is counted
// from 1 and taken from pos_ as it stands, so a caller that wants an earlier byte named moves pos_
// back first.
bool ProgramMessage::Fail(int code, const std::string& what) {
  // The detail names a position only: message text (a secret, say) is never echoed.
  error_ = {code, what + " at byte " + std::to_string(pos_ + 1)};
  done_ = true;
  return false;
}

void ProgramMessage::SkipSpace() {
  while (!AtEnd() && IsWhiteSpace(text_[pos_])) ++pos_;
}

bool ProgramMessage::ReadMnemonic(std::string& into) {
  if (AtEnd() || !IsAlpha(text_[pos_])) {
    // A visible character in the wrong place, or the end of the text, is a syntax error; a control
    // character or a byte from 127 up is an invalid character.
    const bool printable = !AtEnd() && text_[pos_] > 32 && text_[pos_] < 127;
    return Fail(AtEnd() || printable ? kSyntaxError : kInvalidCharacter,
                "a mnemonic begins with a letter");
  }
  const std::size_t start = pos_;
  while (!AtEnd() && (IsAlpha(text_[pos_]) || IsDigit(text_[pos_]) || text_[pos_] == '_')) ++pos_;
  if (pos_ - start > kMnemonicLimit) {
    // Back to the start, so the error names where the mnemonic begins. 12 characters pass, 13
    // fail.
    pos_ = start;
    return Fail(kProgramMnemonicTooLong,
                "a mnemonic longer than " + std::to_string(kMnemonicLimit) + " characters");
  }
  into.assign(text_.substr(start, pos_ - start));
  return true;
}

bool ProgramMessage::ReadHeader(Header& header) {
  header = {};
  // Reads text_[pos_] unchecked: Next calls this only with a byte left. A common header takes a
  // single mnemonic, so in "*IDN:X" the ':' is left over and Next rejects it.
  if (text_[pos_] == '*') {
    header.common = true;
    ++pos_;
    std::string m;
    if (!ReadMnemonic(m)) return false;
    header.mnemonics.push_back(std::move(m));
  } else {
    if (text_[pos_] == ':') {
      header.rooted = true;
      ++pos_;
    }
    // Each ':' must be followed by a mnemonic, so "REG:" fails in ReadMnemonic rather than ending
    // the header.
    for (;;) {
      std::string m;
      if (!ReadMnemonic(m)) return false;
      header.mnemonics.push_back(std::move(m));
      if (AtEnd() || text_[pos_] != ':') break;
      ++pos_;
    }
  }
  if (!AtEnd() && text_[pos_] == '?') {
    header.query = true;
    ++pos_;
  }
  return true;
}

bool ProgramMessage::ReadNumber(Parameter& p) {
  const std::size_t start = pos_;
  if (text_[pos_] == '+' || text_[pos_] == '-') ++pos_;
  // Digits on both sides of the point count together: "5." and ".5" pass, "." and "+" do not.
  std::size_t mantissa = 0;
  while (!AtEnd() && IsDigit(text_[pos_])) ++pos_, ++mantissa;
  if (!AtEnd() && text_[pos_] == '.') {
    ++pos_;
    while (!AtEnd() && IsDigit(text_[pos_])) ++pos_, ++mantissa;
  }
  if (mantissa == 0) return Fail(kNumericDataError, "a number needs digits");
  if (!AtEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    std::size_t digits = 0;
    while (!AtEnd() && IsDigit(text_[pos_])) ++pos_, ++digits;
    if (digits == 0) return Fail(kNumericDataError, "an exponent needs digits");
  }
  // Catches "1V" and "1.2.3" here. In "1 V" the blank ends the number, and Next then reports the
  // missing ','.
  if (!AtEnd() && (IsAlpha(text_[pos_]) || text_[pos_] == '.' || text_[pos_] == '#')) {
    return Fail(kInvalidCharacterInNumber, "a number followed by a letter (units are not taken)");
  }
  p.kind = Parameter::Kind::Decimal;
  p.text.assign(text_.substr(start, pos_ - start));
  // strtod needs a terminated string, which a view into the message is not, so it reads the copy
  // in p.text.
  p.number = std::strtod(p.text.c_str(), nullptr);  // out of every range when huge (inf)
  return true;
}

bool ProgramMessage::ReadNonDecimal(Parameter& p) {
  // At "#H", "#Q" or "#B".
  const char radix_letter = static_cast<char>(text_[pos_ + 1] & ~0x20);
  // ReadParameter lets only H, Q and B through, in either case, so what is neither H nor Q is B.
  const int radix = radix_letter == 'H' ? 16 : radix_letter == 'Q' ? 8 : 2;
  const std::size_t start = pos_;
  pos_ += 2;
  double value = 0;
  std::size_t digits = 0;
  for (; !AtEnd(); ++pos_, ++digits) {
    const char c = text_[pos_];
    // Letters count on from 10 in either case, and 99 stands for no digit at all. "#HfF" gives 15,
    // then 15 * 16 + 15 = 255.
    const int d = IsDigit(c) ? c - '0' : IsAlpha(c) ? (c | 0x20) - 'a' + 10 : 99;
    if (d >= radix) break;
    value = value * radix + d;  // exact up to 2^53; beyond that it is out of every range anyway
  }
  if (digits == 0) return Fail(kNumericDataError, "#H, #Q and #B need digits of their radix");
  // The loop stops at the first digit too large for the radix: "#B102" reads 1 and 0, then fails
  // at the 2 instead of passing as 2.
  if (!AtEnd() && (IsAlpha(text_[pos_]) || IsDigit(text_[pos_]))) {
    return Fail(kInvalidCharacterInNumber, "a digit outside the number's radix");
  }
  p.kind = Parameter::Kind::NonDecimal;
  p.text.assign(text_.substr(start, pos_ - start));
  p.number = value;
  return true;
}

bool ProgramMessage::ReadString(Parameter& p) {
  // Only the quote that opened the string can close it; the other kind is plain content, as are
  // ';' and ','. 'it''s' gives it's, and two quotes alone give an empty string.
  const char quote = text_[pos_++];
  p.kind = Parameter::Kind::String;
  p.text.clear();
  for (;;) {
    if (AtEnd()) return Fail(kInvalidStringData, "a string without its closing quote");
    const char c = text_[pos_++];
    if (c != quote) {
      p.text += c;
    } else if (!AtEnd() && text_[pos_] == quote) {
      p.text += c;  // a doubled quote stands for one
      ++pos_;
    } else {
      return true;
    }
  }
}

bool ProgramMessage::ReadBlock(Parameter& p) {
  // At "#<digit>".
  const int n = text_[pos_ + 1] - '0';
  p.kind = Parameter::Kind::Block;
  if (n == 0) {
    // Indefinite: the rest of the message is the block.
    p.text.assign(text_.substr(pos_ + 2));
    pos_ = text_.size();
    return true;
  }
  // For "#15hello" one length digit follows, the length is 5 and the block is hello. At most nine
  // digits can be announced, so the length stays below 10^9.
  pos_ += 2;
  std::size_t length = 0;
  for (int i = 0; i < n; ++i, ++pos_) {
    if (AtEnd() || !IsDigit(text_[pos_]))
      return Fail(kInvalidBlockData, "a block's length needs as many digits as it says");
    length = length * 10 + static_cast<std::size_t>(text_[pos_] - '0');
  }
  // The loop never takes pos_ past the end, so this subtraction cannot wrap. Bytes after the block
  // are left for Next, which expects ',' or ';' there.
  if (text_.size() - pos_ < length)
    return Fail(kInvalidBlockData, "a block shorter than its length");
  p.text.assign(text_.substr(pos_, length));
  pos_ += length;
  return true;
}

bool ProgramMessage::ReadParameter(Parameter& p) {
  const char c = text_[pos_];
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') return ReadNumber(p);
  if (c == '"' || c == '\'') return ReadString(p);
  if (c == '#') {
    // A '#' that ends the message gives 0, which matches none of the cases below.
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : 0;
    if (IsDigit(next)) return ReadBlock(p);
    const char upper = static_cast<char>(next & ~0x20);
    if (upper == 'H' || upper == 'Q' || upper == 'B') return ReadNonDecimal(p);
    return Fail(kSyntaxError, "'#' begins a block (#<digit>) or a number (#H, #Q, #B)");
  }
  if (IsAlpha(c)) {
    p.kind = Parameter::Kind::Character;
    return ReadMnemonic(p.text);
  }
  // Reached by "REG ,1", "REG 1,,2" and "REG 1,;".
  if (c == ',' || c == ';') return Fail(kSyntaxError, "an empty parameter");
  return Fail(kInvalidCharacter, "a character that begins no parameter");
}

bool ProgramMessage::Next(ProgramUnit& unit) {
  if (done_) return false;
  SkipSpace();
  // Only later units have a ';' before them, so a message that begins with ';' fails below as an
  // empty unit, as does the second ';' of "A;;B".
  if (!first_) {
    // After a unit: ';' and the next one, or the end (a trailing ';' is forgiven).
    if (AtEnd()) return done_ = true, false;
    ++pos_;  // the ';' the previous unit stopped at
    SkipSpace();
  }
  first_ = false;
  if (AtEnd()) return done_ = true, false;
  if (text_[pos_] == ';') return Fail(kSyntaxError, "an empty program message unit");
  if (!ReadHeader(unit.header)) return false;
  unit.parameters.clear();
  // Kept to tell whether SkipSpace moved: "REG?1" has no blank before its parameter and is
  // refused.
  const std::size_t after_header = pos_;
  SkipSpace();
  if (AtEnd() || text_[pos_] == ';') return true;
  if (pos_ == after_header) {
    return Fail(text_[pos_] == ',' ? kInvalidSeparator : kSyntaxError,
                "a header is followed by a blank, ';' or the end");
  }
  for (;;) {
    Parameter p;
    if (!ReadParameter(p)) return false;
    unit.parameters.push_back(std::move(p));
    SkipSpace();
    if (AtEnd() || text_[pos_] == ';') return true;
    if (text_[pos_] != ',') return Fail(kInvalidSeparator, "parameters are separated by ','");
    ++pos_;
    SkipSpace();
    if (AtEnd()) return Fail(kSyntaxError, "a ',' with no parameter after it");
  }
}

}  // namespace qv::scpi
