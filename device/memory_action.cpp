#include "device/memory_action.h"

#include "device/memory_access.h"
#include "device/register_io.h"
#include "device/register_map.h"

namespace qv {

std::optional<std::int16_t> RunMemoryOp(std::int16_t base, MemoryOp op, std::int16_t address,
                                        std::int16_t data, bool uncal, std::int16_t delay) {
  switch (op) {
    case MemoryOp::WriteSmem:
      MemWrite(base, address, data, delay);
      return std::nullopt;
    case MemoryOp::ReadSmem:
      return SMEMRead(base, address, delay);
    case MemoryOp::ReadFmem:
      return FMEMRead(base, address, delay);
    case MemoryOp::UnCalCommand:
      SetUnCal(base, uncal, delay);
      return std::nullopt;
  }
  return std::nullopt;
}

void SetUnCal(std::int16_t base, bool on, std::int16_t delay) {
  WriteRegister(base, reg::RegMemCtrl, on ? reg::kMemUnCal : reg::kMemNone, delay);
}

}  // namespace qv
