#include "device/config_action.h"

#include <vector>

#include "device/owned_bit.h"

namespace qv {

namespace {

// The settings' bits of one register; `first` are its bits outside the flags.
std::vector<OwnedBit> BitsOf(std::int16_t address, const ConfigSettings& s,
                             std::vector<OwnedBit> first = {}) {
  for (std::size_t i = 0; i < kConfigFlagCount; ++i) {
    if (kConfigFlags[i].address == address) first.push_back({kConfigFlags[i].mask, s.flags[i]});
  }
  return first;
}

}  // namespace

void SetConfigurationRegisters(std::int16_t base, const ConfigSettings& s, std::int16_t delay) {
  SetOwnedBits(base, reg::RegSetup,
               BitsOf(reg::RegSetup, s,
                      {{reg::kSetup3Wire, s.three_wire}, {reg::kSetupLsbFirst, s.lsb_first}}),
               delay);
  SetOwnedBits(base, reg::RegDataSync, BitsOf(reg::RegDataSync, s), delay);
}

}  // namespace qv
