#pragma once
// The two parallel ports the panel chooses between, by base address.

#include <cstdint>
#include <string>

namespace qv {

inline constexpr std::int16_t kLPT1 = 888;  // 0x378
inline constexpr std::int16_t kLPT2 = 632;  // 0x278

// "LPT1", "LPT2", or "port" for any other base.
inline std::string PortName(std::int16_t base) {
  if (base == kLPT1) return "LPT1";
  if (base == kLPT2) return "LPT2";
  return "port";
}

}  // namespace qv
