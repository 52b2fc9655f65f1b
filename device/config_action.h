#pragma once
// "Set Configuration Registers": the panel's choices as values.

#include <cstdint>

#include "device/check_state.h"
#include "link/delay.h"

namespace qv {

struct ConfigSettings {
  bool three_wire = false;       // "3-Wire" rather than "4-Wire"
  bool lsb_first = false;        // "LSB 1st" rather than "MSB 1st"
  bool sdr = false;              // "SDR" rather than "DDR"
  bool unsigned_format = false;  // "Unsigned" rather than "2's Comp"
  CheckState inv_dclk_in = CheckState::Unchecked;
  CheckState inv_dclk_out = CheckState::Unchecked;
  CheckState dis_dclk_out = CheckState::Unchecked;
  CheckState sleep = CheckState::Unchecked;      // "Disable Analog Outputs (SLEEP)"
  CheckState power_down = CheckState::Unchecked;  // "Enable Powerdown (PWRDWN)"
  CheckState ext_ref = CheckState::Unchecked;     // "Use External Reference (EXTREF)"
};

// RegSetup then RegDataSync, each read, its owned bits brought in line with
// the settings, and written back only if the value changed.
void SetConfigurationRegisters(std::int16_t base, const ConfigSettings& settings,
                               std::int16_t delay = SPIDelay);

}  // namespace qv
