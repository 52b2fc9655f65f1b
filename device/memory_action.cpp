#include "device/memory_action.h"

#include "device/memory_access.h"
#include "device/register_io.h"
#include "device/register_map.h"

namespace qv {

MemoryOp ChooseMemoryOp(const MemoryBoxes& boxes) {
  if (boxes.write_smem == CheckState::Checked) return MemoryOp::WriteSmem;
  if (boxes.read_smem == CheckState::Checked) return MemoryOp::ReadSmem;
  if (boxes.read_fmem == CheckState::Checked) return MemoryOp::ReadFmem;
  return MemoryOp::UnCalCommand;
}

std::optional<std::int16_t> RunMemoryOp(std::int16_t base, MemoryOp op, const MemoryBoxes& boxes,
                                        std::int16_t address, std::int16_t data, std::int16_t delay) {
  switch (op) {
    case MemoryOp::WriteSmem:
      MemWrite(base, address, data, delay);
      return std::nullopt;
    case MemoryOp::ReadSmem:
      return SMEMRead(base, address, delay);
    case MemoryOp::ReadFmem:
      return FMEMRead(base, address, delay);
    case MemoryOp::UnCalCommand:
      SetUnCal(base, boxes.uncal == CheckState::Checked, delay);
      return std::nullopt;
  }
  return std::nullopt;
}

void SetUnCal(std::int16_t base, bool on, std::int16_t delay) {
  WriteRegister(base, reg::RegMemCtrl, on ? reg::kMemUnCal : reg::kMemNone, delay);
}

}  // namespace qv
