#pragma once
// The any-register panel's device side: one byte to or from any address.

#include <cstdint>

#include "link/delay.h"

namespace qv {

// Address and value pass unchanged; the link saturates them to their fields.
void WriteAnyRegister(std::int16_t base, std::int16_t address, std::int16_t value,
                      std::int16_t delay = SPIDelay);

}  // namespace qv
