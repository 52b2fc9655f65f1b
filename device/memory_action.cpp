#include "device/memory_action.h"

#include "device/register_io.h"
#include "device/register_map.h"

namespace qv {

void SetUnCal(std::int16_t base, bool on, std::int16_t delay) {
  WriteRegister(base, reg::RegMemCtrl, on ? reg::kMemUnCal : reg::kMemNone, delay);
}

}  // namespace qv
