#pragma once
// The owned-bit rule of every read-modify-write: a bit reading 1 is cleared
// when the setting asks for 0, a bit reading 0 is set when it asks for 1,
// and with no setting (nullopt) the bit stays as read.

#include <cstdint>
#include <optional>
#include <span>

namespace qv {

constexpr std::int16_t ApplyBit(std::int16_t value, std::int16_t mask,
                                std::optional<bool> setting) {
  if (!setting) return value;
  if ((value & mask) && !*setting) return static_cast<std::int16_t>(value & ~mask);
  if (!(value & mask) && *setting) return static_cast<std::int16_t>(value | mask);
  return value;
}

struct OwnedBit {
  std::int16_t mask;
  std::optional<bool> setting;
};

// The read-modify-write of a register whose bits controls own: reads it,
// applies each bit's setting, and writes it back only if the value changed.
void SetOwnedBits(std::int16_t base, std::int16_t address, std::span<const OwnedBit> bits,
                  std::int16_t delay);

}  // namespace qv
