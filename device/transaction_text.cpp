/*
 * Turns an SPI transaction into text: DescribeTransaction builds a whole trace line,
 * TransactionFields just the decoded fields, both naming things through the register map.
 */
#include "device/transaction_text.h"

#include "device/register_map.h"
#include "link/hex_text.h"

namespace qv {

std::string RegisterLabel(int address) {
  std::string label = HexAddress(address & 0xFF);
  if (const auto name = reg::RegisterName(address)) label += " " + std::string(*name);
  return label;
}

std::string DescribeTransaction(const SpiTransaction& t, bool fields) {
  if (t.kind == SpiTransaction::Kind::HardwareReset) return "HW reset";
  std::string text = t.kind == SpiTransaction::Kind::Read ? "R " : "W ";
  text += RegisterLabel(t.address);
  for (const auto byte : t.bytes) text += " " + HexByte(byte) + " " + ByteBinary(byte);
  if (!t.complete) return text + " cut short";
  if (fields && t.bytes.size() == 1) {
    const std::string decoded = reg::DescribeFields(t.address, t.bytes.front(), false);
    // Zero fields are left out here, so a byte of 0 or an unnamed register adds nothing.
    if (!decoded.empty()) text += " " + decoded;
  }
  return text;
}

std::string TransactionFields(const SpiTransaction& t) {
  // Fields need exactly one complete byte; given that, zero fields are listed too, unlike in the
  // trace line.
  if (t.kind == SpiTransaction::Kind::HardwareReset || !t.complete || t.bytes.size() != 1)
    return {};
  return reg::DescribeFields(t.address, t.bytes.front(), true);
}

}  // namespace qv
