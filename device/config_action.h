#pragma once
// "Set Configuration Registers" as bit settings: true sets a bit, false
// clears it, nullopt keeps it as read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "device/register_map.h"
#include "link/delay.h"

namespace qv {

// The bits the configuration's flags set and clear, in the one order that
// the config row's words, the settings and the window's controls follow.
struct ConfigFlag {
  std::string_view name;  // the row's word
  std::int16_t address;   // reg::RegSetup or reg::RegDataSync
  std::int16_t mask;
};
inline constexpr ConfigFlag kConfigFlags[] = {
    {"sdr", reg::RegDataSync, reg::kDataSdr},  // MODE: "SDR" rather than "DDR"
    {"unsigned", reg::RegDataSync,
     reg::kDataUnsigned},  // FORMAT: "Unsigned" rather than "2's Comp"
    {"inv-dclk-in", reg::RegDataSync, reg::kDataInvClkIn},
    {"inv-dclk-out", reg::RegDataSync, reg::kDataInvClkOut},
    {"dis-dclk-out", reg::RegDataSync, reg::kDataDisClkOut},
    {"sleep", reg::RegSetup, reg::kSetupSleep},       // "Disable Analog Outputs (SLEEP)"
    {"pwrdwn", reg::RegSetup, reg::kSetupPowerDown},  // "Enable Powerdown (PWRDWN)"
    {"extref", reg::RegSetup, reg::kSetupExtRef},     // "Use External Reference (EXTREF)"
};
inline constexpr std::size_t kConfigFlagCount = std::size(kConfigFlags);
// The place of the flag named `name` in kConfigFlags; kConfigFlagCount when none.
constexpr std::size_t ConfigFlagIndex(std::string_view name) {
  std::size_t i = 0;
  while (i < kConfigFlagCount && kConfigFlags[i].name != name) ++i;
  return i;
}

struct ConfigSettings {
  std::optional<bool> three_wire;  // SPI: "3-Wire" rather than "4-Wire"
  std::optional<bool> lsb_first;   // ORDER: "LSB 1st" rather than "MSB 1st"
  std::array<std::optional<bool>, kConfigFlagCount> flags;  // by kConfigFlags
};

// RegSetup then RegDataSync, each read, its bits brought in line with the
// settings, and written back only if the value changed.
void SetConfigurationRegisters(std::int16_t base, const ConfigSettings& settings,
                               std::int16_t delay = SPIDelay);

}  // namespace qv
