#include "device/any_register_action.h"

#include "device/register_io.h"
#include "link/bit_text.h"
#include "link/hex_text.h"

namespace qv {

void WriteAnyRegister(std::int16_t base, std::int16_t address, std::int16_t value,
                      std::int16_t delay) {
  WriteRegister(base, address, value, delay);
}

std::string ReadAnyRegister(std::int16_t base, std::int16_t address, std::int16_t delay) {
  return ByteTextToHex(ReadRegister(base, address, delay));
}

std::string ByteTextToHex(const std::string& byte_text) {
  int value = 0;
  for (std::size_t group = 0; group < 8; group += 4) {
    const std::string nibble = group < byte_text.size() ? byte_text.substr(group, 4) : "";
    value = value << 4 | (Bin2Int(nibble) & 0xF);
  }
  return HexByte(static_cast<std::uint8_t>(value));
}

}  // namespace qv
