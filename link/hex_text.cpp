#include "link/hex_text.h"

#include <cstdio>

namespace qv {

std::string HexByte(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

std::string HexPort(std::uint16_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", port);
  return text;
}

std::string HexAddress(int address) {
  return "0x" + HexByte(static_cast<std::uint8_t>(address));
}

std::string ByteBinary(std::uint8_t byte) {
  std::string text(8, '0');
  for (int b = 0; b < 8; ++b) {
    if (byte & (0x80 >> b)) text[static_cast<std::size_t>(b)] = '1';
  }
  return text;
}

}  // namespace qv
