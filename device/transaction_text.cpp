#include "device/transaction_text.h"

#include <cstdio>

#include "device/register_map.h"

namespace qv {

std::string RegisterLabel(int address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", address & 0xFF);
  std::string label = text;
  if (const auto name = reg::RegisterName(address)) label += " " + std::string(*name);
  return label;
}

std::string DescribeTransaction(const SpiTransaction& t) {
  if (t.kind == SpiTransaction::Kind::HardwareReset) return "HW reset";
  std::string text = t.kind == SpiTransaction::Kind::Read ? "R " : "W ";
  text += RegisterLabel(t.address);
  for (const auto byte : t.bytes) text += " " + ByteHex(byte) + " " + ByteBinary(byte);
  if (!t.complete) text += " cut short";
  return text;
}

}  // namespace qv
