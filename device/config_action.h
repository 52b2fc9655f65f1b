#pragma once
// "Set Configuration Registers" as bit settings: true sets a bit, false
// clears it, nullopt keeps it as read.

#include <cstdint>
#include <optional>

#include "link/delay.h"

namespace qv {

struct ConfigSettings {
  std::optional<bool> three_wire;       // SPI: "3-Wire" rather than "4-Wire"
  std::optional<bool> lsb_first;        // ORDER: "LSB 1st" rather than "MSB 1st"
  std::optional<bool> sdr;              // MODE: "SDR" rather than "DDR"
  std::optional<bool> unsigned_format;  // FORMAT: "Unsigned" rather than "2's Comp"
  std::optional<bool> inv_dclk_in;
  std::optional<bool> inv_dclk_out;
  std::optional<bool> dis_dclk_out;
  std::optional<bool> sleep;       // "Disable Analog Outputs (SLEEP)"
  std::optional<bool> power_down;  // "Enable Powerdown (PWRDWN)"
  std::optional<bool> ext_ref;     // "Use External Reference (EXTREF)"
};

// RegSetup then RegDataSync, each read, its bits brought in line with the
// settings, and written back only if the value changed.
void SetConfigurationRegisters(std::int16_t base, const ConfigSettings& settings,
                               std::int16_t delay = SPIDelay);

}  // namespace qv
