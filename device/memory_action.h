#pragma once
// "Set/Get Memory": which operation the four check boxes select, and doing it.

#include <cstdint>
#include <optional>

#include "device/check_state.h"
#include "link/delay.h"

namespace qv {

struct MemoryBoxes {
  CheckState read_smem = CheckState::Unchecked;   // "Set SMEMRD"
  CheckState write_smem = CheckState::Unchecked;  // "Set MEMWR"
  CheckState read_fmem = CheckState::Unchecked;   // "Set FMEMRD"
  CheckState uncal = CheckState::Unchecked;       // "Set UNCAL"
};

enum class MemoryOp { WriteSmem, ReadSmem, ReadFmem, UnCalCommand };

// The first case that applies: MEMWR, SMEMRD, FMEMRD, else the UNCAL command.
MemoryOp ChooseMemoryOp(const MemoryBoxes& boxes);
// Whether the operation takes the address box, and the data box.
constexpr bool NeedsAddress(MemoryOp op) { return op != MemoryOp::UnCalCommand; }
constexpr bool NeedsData(MemoryOp op) { return op == MemoryOp::WriteSmem; }

// Runs the operation; reads return the value to show. `address` and `data`
// are used only where the operation needs them.
std::optional<std::int16_t> RunMemoryOp(std::int16_t base, MemoryOp op, const MemoryBoxes& boxes,
                                        std::int16_t address, std::int16_t data,
                                        std::int16_t delay = SPIDelay);

// The UNCAL command alone: 1 to RegMemCtrl when on, 0 when off.
void SetUnCal(std::int16_t base, bool on, std::int16_t delay = SPIDelay);

}  // namespace qv
