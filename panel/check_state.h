#pragma once
// Check-box states as the panels hold them: 0 unchecked, 1 checked, 2 grayed.

#include <optional>

namespace qv::panel {

enum class CheckState { Unchecked = 0, Checked = 1, Grayed = 2 };

// A box owns its bit only when exactly unchecked or exactly checked: a
// grayed box asks for neither, and the device keeps the bit as read.
constexpr std::optional<bool> BitSetting(CheckState box) {
  if (box == CheckState::Checked) return true;
  if (box == CheckState::Unchecked) return false;
  return std::nullopt;
}

}  // namespace qv::panel
