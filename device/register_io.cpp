#include "device/register_io.h"

#include "link/bit_text.h"
#include "link/spi.h"

namespace qv {

void WriteRegister(std::int16_t base, std::int16_t reg, std::int16_t value, std::int16_t delay) {
  SPIWriteBuffer buffer{};
  buffer[0] = value;
  SPIWrite(base, 1, reg, buffer, delay);
}

std::string ReadRegister(std::int16_t base, std::int16_t reg, std::int16_t delay) {
  SPIReadBuffer buffer{};
  buffer[0] = "";
  SPIRead(base, 1, reg, buffer, delay);
  return buffer[0];
}

std::uint8_t ReadByte(std::int16_t base, std::int16_t reg, std::int16_t delay) {
  return static_cast<std::uint8_t>(Bin2Int(ReadRegister(base, reg, delay)));
}

}  // namespace qv
