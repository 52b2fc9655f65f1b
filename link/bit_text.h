#pragma once
// Bit texts: '0'/'1' strings, most significant bit first.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// `width` characters; saturates: all '1' at or above 2^width, all '0' below 0.
// Empty when width < 1.
std::string Int2Bin(std::int16_t value, std::int16_t width);

// Character p of a text of length L weighs 2^(L-p); any character but '1'
// is a zero bit. Texts worth more than 32767 give 32767.
std::int16_t Bin2Int(std::string_view text);

}  // namespace qv
