#include "device/owned_bit.h"

#include "device/register_io.h"

namespace qv {

void SetOwnedBits(std::int16_t base, std::int16_t address, std::span<const OwnedBit> bits,
                  std::int16_t delay) {
  const std::int16_t read = ReadByte(base, address, delay);
  std::int16_t value = read;
  for (const OwnedBit& bit : bits) value = ApplyBit(value, bit.mask, bit.setting);
  if (value != read) WriteRegister(base, address, value, delay);
}

}  // namespace qv
