#pragma once
// Check-box states as the panels hold them, and the owned-bit rule of every
// read-modify-write: a bit reading 1 is cleared when its clearing condition
// holds, a bit reading 0 set when its setting condition holds, else kept.

#include <cstdint>

namespace qv {

enum class CheckState { Unchecked = 0, Checked = 1, Grayed = 2 };

constexpr std::int16_t ApplyOwnedBit(std::int16_t value, std::int16_t mask, bool clear_when_set,
                                     bool set_when_clear) {
  if ((value & mask) && clear_when_set) return static_cast<std::int16_t>(value & ~mask);
  if (!(value & mask) && set_when_clear) return static_cast<std::int16_t>(value | mask);
  return value;
}

// A box owns its bit only when exactly unchecked or exactly checked: a grayed
// box meets neither condition and the bit stays as read.
constexpr std::int16_t ApplyCheckBit(std::int16_t value, std::int16_t mask, CheckState box) {
  return ApplyOwnedBit(value, mask, box == CheckState::Unchecked, box == CheckState::Checked);
}

// An option pair: one of the two is always selected.
constexpr std::int16_t ApplyOptionBit(std::int16_t value, std::int16_t mask, bool set_option_selected) {
  return ApplyOwnedBit(value, mask, !set_option_selected, set_option_selected);
}

}  // namespace qv
