#pragma once
// The simulated chip's state as text, so that it can live in a file between
// runs of the command line:
//   qv4183-sim-state 1
//   regs 00...(64 hex digits)
//   smem 00...(512 hex digits)
//   calstat 2
//   valid 1
//   syncalarm 0

#include <optional>
#include <string>
#include <string_view>

#include "sim/simulated_qv4183.h"

namespace qv::sim {

std::string FormatChipState(const ChipState& state);
// nullopt with `problem` set when the text is not a saved state.
std::optional<ChipState> ParseChipState(std::string_view text, std::string& problem);

}  // namespace qv::sim
