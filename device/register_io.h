#pragma once
// One-byte register transactions as every caller makes them: count 1, the
// value or byte text in position 1 of the transaction buffer.

#include <cstdint>
#include <string>

#include "link/delay.h"

namespace qv {

void WriteRegister(std::int16_t base, std::int16_t reg, std::int16_t value,
                   std::int16_t delay = SPIDelay);
// The byte text read (eight '0'/'1' characters, bit 7 first).
std::string ReadRegister(std::int16_t base, std::int16_t reg, std::int16_t delay = SPIDelay);
// The byte read.
std::uint8_t ReadByte(std::int16_t base, std::int16_t reg, std::int16_t delay = SPIDelay);

}  // namespace qv
