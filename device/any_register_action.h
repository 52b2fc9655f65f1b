#pragma once
// The any-register panel's device side: one byte to or from any address.

#include <cstdint>
#include <string>

#include "link/delay.h"

namespace qv {

// Address and value pass unchanged; the link saturates them to their fields.
void WriteAnyRegister(std::int16_t base, std::int16_t address, std::int16_t value,
                      std::int16_t delay = SPIDelay);
// The byte read as exactly two upper-case hexadecimal digits.
std::string ReadAnyRegister(std::int16_t base, std::int16_t address, std::int16_t delay = SPIDelay);

// Two upper-case digits from a byte text, four characters a digit.
std::string ByteTextToHex(const std::string& byte_text);

}  // namespace qv
