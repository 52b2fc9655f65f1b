#pragma once
// Numbers typed into a box or read from a file line, as 16-bit signed values.

#include <cstdint>
#include <string>
#include <string_view>

#include "link/failure.h"

namespace qv {

// Failure: why the text was refused, when !ok.
struct TypedNumber : Failure {
  bool ok = false;
  std::int16_t value = 0;
};

// Decimal: an optional sign and digits, surrounding blanks ignored,
// -32768..32767.
TypedNumber ParseDecimal16(std::string_view text);
// Hexadecimal: digits 0-9, A-F in either case, no prefix or sign, surrounding
// blanks ignored, at most 7FFF.
TypedNumber ParseHex16(std::string_view text);

}  // namespace qv
