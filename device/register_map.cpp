/*
 * Looks registers up by address in the constant table and turns a register byte into one line of
 * NAME=value words.
 */
#include "device/register_map.h"

namespace qv::reg {

std::optional<std::string_view> RegisterName(int address) {
  if (const auto* r = FindRegister(address)) return r->name;
  return std::nullopt;
}

std::string DescribeFields(int address, std::uint8_t value, bool all) {
  const Register* r = FindRegister(address);
  if (!r) return {};
  std::string text;
  for (const auto& field : r->fields) {
    const int v = field.Of(value);
    // The number is tested, not the caption, so without `all` 0x80 in RegSetup gives just
    // "SPI=3-Wire".
    if (!all && v == 0) continue;
    std::string shown;
    if (const auto caption = field.Caption(v)) {
      shown = *caption;
      for (auto& c : shown) {
        if (c == ' ') c = '-';
      }
    } else {
      shown = std::to_string(v);
    }
    if (!text.empty()) text += ' ';
    text += std::string(field.name) + "=" + shown;
  }
  return text;
}

}  // namespace qv::reg
