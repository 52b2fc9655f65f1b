#include "device/typed_number.h"

#include <cctype>

#include "link/trim.h"

namespace qv {
namespace {

TypedNumber Refused(std::string problem) {
  TypedNumber refused;
  refused.message = std::move(problem);
  return refused;
}

TypedNumber Taken(std::int64_t value) {
  TypedNumber taken;
  taken.ok = true;
  taken.value = static_cast<std::int16_t>(value);
  return taken;
}

}  // namespace

TypedNumber ParseDecimal16(std::string_view text) {
  std::string_view s = Trim(text, " \t");
  if (s.empty()) return Refused("is empty");
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return Refused("is not a decimal number");
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return Refused("is not a whole decimal number");
    value = value * 10 + (c - '0');
    if (value > 32768) return Refused("is outside -32768..32767");
  }
  if (negative) value = -value;
  if (value > 32767) return Refused("is outside -32768..32767");
  return Taken(value);
}

TypedNumber ParseHex16(std::string_view text) {
  std::string_view s = Trim(text, " \t");
  if (s.empty()) return Refused("is empty");
  std::int64_t value = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return Refused("is not a hexadecimal number (digits 0-9 and A-F, no prefix or sign)");
    }
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    value = value * 16 + digit;
    if (value > 0x7FFF) return Refused("is above 7FFF");
  }
  return Taken(value);
}

}  // namespace qv
