#pragma once
// "Set/Get Memory": the four operations the memory panel chooses between.

#include <cstdint>

#include "link/delay.h"

namespace qv {

enum class MemoryOp { WriteSmem, ReadSmem, ReadFmem, UnCalCommand };

// Whether the operation takes the address box, and the data box.
constexpr bool NeedsAddress(MemoryOp op) {
  return op != MemoryOp::UnCalCommand;
}
constexpr bool NeedsData(MemoryOp op) {
  return op == MemoryOp::WriteSmem;
}

// The UNCAL command alone: 1 to RegMemCtrl when on, 0 when off.
void SetUnCal(std::int16_t base, bool on, std::int16_t delay = SPIDelay);

}  // namespace qv
