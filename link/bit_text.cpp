#include "link/bit_text.h"

namespace qv {

std::string Int2Bin(std::int16_t value, std::int16_t width) {
  std::string text;
  if (width < 1) return text;
  text.reserve(static_cast<std::size_t>(width));
  std::int64_t remaining = value;
  for (int n = width - 1; n >= 0; --n) {
    // Powers past 2^62 exceed every 16-bit value, so they always give '0'.
    const std::int64_t power = n < 62 ? (std::int64_t{1} << n) : INT64_MAX;
    if (power > remaining) {
      text += '0';
    } else {
      text += '1';
      remaining -= power;
    }
  }
  return text;
}

std::int16_t Bin2Int(std::string_view text) {
  std::int32_t result = 0;
  for (char c : text) {
    result = result * 2 + (c == '1' ? 1 : 0);
    if (result > 32767) result = 32767;  // saturated; stays there
  }
  return static_cast<std::int16_t>(result);
}

}  // namespace qv
