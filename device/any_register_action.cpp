#include "device/any_register_action.h"

#include "device/register_io.h"

namespace qv {

void WriteAnyRegister(std::int16_t base, std::int16_t address, std::int16_t value,
                      std::int16_t delay) {
  WriteRegister(base, address, value, delay);
}

}  // namespace qv
