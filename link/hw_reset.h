#pragma once

#include <cstdint>

namespace qv {

// Control register to 0 for ten long waits, then back to rest (3) for ten more.
void HWResetPulse(std::int16_t base);

}  // namespace qv
