#pragma once
// The start-up write and the two reset buttons.

#include <cstdint>

#include "link/delay.h"

namespace qv {

// Written while the window loads: 0 to RegSetup.
void StartupWrite(std::int16_t base, std::int16_t delay = SPIDelay);
// "SW Reset": 32 to RegSetup, a whole write.
void SoftwareReset(std::int16_t base, std::int16_t delay = SPIDelay);
// "HW Reset": the reset pulse on the control lines; no register write.
void HardwareReset(std::int16_t base);

}  // namespace qv
