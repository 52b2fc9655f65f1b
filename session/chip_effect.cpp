/*
 * Records what a row did to registers and memory locations as a list of effects, which After then
 * applies to one register's earlier value. Doubt is carried along as unknown bits or an empty
 * value.
 */
#include "session/chip_effect.h"

#include <algorithm>

#include "device/register_map.h"

namespace qv {

void ChipEffect::Bits(int address, int mask, int bits, bool read) {
  const auto m = static_cast<std::uint8_t>(mask & 0xFF);
  // Bits outside the mask are cleared, because After ORs them in unmasked.
  registers.push_back({std::clamp(address, 0, reg::kRegisterCount - 1), m,
                       static_cast<std::uint8_t>(bits & m), 0, read});
}

void ChipEffect::Unknown(int address, int mask) {
  registers.push_back(
      {std::clamp(address, 0, reg::kRegisterCount - 1), 0, 0, static_cast<std::uint8_t>(mask)});
}

void ChipEffect::Location(Memory memory, int location, std::optional<int> value) {
  if (location < 0 || location > 255) return;
  // A value that is no byte, such as 300, still marks the location as changed, with its content
  // unknown.
  if (value && (*value < 0 || *value > 255)) value.reset();
  locations.push_back({memory, location, value});
}

void ChipEffect::SmemUnknown() {
  for (int location = 0; location <= 255; ++location) Location(Memory::Smem, location, {});
}

ChipEffect EffectOf(const Invocation& invocation, const ActionValues& values) {
  ChipEffect effect;
  const Action& row = *invocation.action;
  // A file that does not parse sent nothing.
  if (values.outcome == Outcome::BadFile) return effect;
  if (row.effect) {
    row.effect(invocation.args, values, effect);
  } else if (row.changes_chip) {
    for (int address = 0; address < reg::kRegisterCount; ++address) effect.Unknown(address);
    effect.SmemUnknown();
  }
  return effect;
}

std::optional<std::uint8_t> After(const RegisterEffect& effect,
                                  std::optional<std::uint8_t> before) {
  // Bits neither known nor unknown keep their earlier value. With known 0x0F, bits 0x05 and 0xA0
  // before, kept is 0xF0 and the result 0xA5. A full known mask keeps nothing, so no earlier value
  // is needed.
  const auto kept = static_cast<std::uint8_t>(~(effect.known | effect.unknown));
  if (effect.unknown || (kept && !before)) return std::nullopt;
  return static_cast<std::uint8_t>((before.value_or(0) & kept) | effect.bits);
}

std::uint8_t ChipReportedBits(int address) {
  const auto* r = reg::FindRegister(address);
  if (!r) return 0;
  if (r->access == reg::Access::ReadOnly) return 0xFF;
  int bits = 0;
  for (const auto& field : r->fields) {
    if (field.access == reg::Access::ReadOnly) bits |= field.Mask();
  }
  return static_cast<std::uint8_t>(bits);
}

}  // namespace qv
