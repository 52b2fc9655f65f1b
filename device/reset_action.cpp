/*
 * Start-up and software reset both overwrite RegSetup without reading it first, so the sleep,
 * power-down and SPI bits are sent as 0.
 */
#include "device/reset_action.h"

#include "device/register_io.h"
#include "device/register_map.h"
#include "link/hw_reset.h"

namespace qv {

void StartupWrite(std::int16_t base, std::int16_t delay) {
  WriteRegister(base, reg::RegSetup, reg::kSetupAtStart, delay);
}

void SoftwareReset(std::int16_t base, std::int16_t delay) {
  WriteRegister(base, reg::RegSetup, reg::kSetupSoftReset, delay);
}

void HardwareReset(std::int16_t base) {
  HWResetPulse(base);
}

}  // namespace qv
