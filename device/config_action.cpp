#include "device/config_action.h"

#include "device/owned_bit.h"
#include "device/register_io.h"
#include "device/register_map.h"

namespace qv {

void SetConfigurationRegisters(std::int16_t base, const ConfigSettings& s, std::int16_t delay) {
  const std::int16_t setup = ReadByte(base, reg::RegSetup, delay);
  std::int16_t v = setup;
  v = ApplyBit(v, reg::kSetup3Wire, s.three_wire);
  v = ApplyBit(v, reg::kSetupLsbFirst, s.lsb_first);
  v = ApplyBit(v, reg::kSetupSleep, s.sleep);
  v = ApplyBit(v, reg::kSetupPowerDown, s.power_down);
  v = ApplyBit(v, reg::kSetupExtRef, s.ext_ref);
  if (v != setup) WriteRegister(base, reg::RegSetup, v, delay);

  const std::int16_t data = ReadByte(base, reg::RegDataSync, delay);
  v = data;
  v = ApplyBit(v, reg::kDataUnsigned, s.unsigned_format);
  v = ApplyBit(v, reg::kDataSdr, s.sdr);
  v = ApplyBit(v, reg::kDataInvClkIn, s.inv_dclk_in);
  v = ApplyBit(v, reg::kDataInvClkOut, s.inv_dclk_out);
  v = ApplyBit(v, reg::kDataDisClkOut, s.dis_dclk_out);
  if (v != data) WriteRegister(base, reg::RegDataSync, v, delay);
}

}  // namespace qv
