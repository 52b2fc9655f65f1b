// What the device functions the rows call do to the chip, for the rows'
// effect functions: a software reset, a RegMemCtrl command, SYNCUPD, one
// memory location read or written, one register written whole.

#include <algorithm>

#include "device/register_map.h"
#include "session/action_rows.h"
#include "session/chip_effect.h"

namespace qv::rows {
namespace {

// CALVALID and CALSTAT: a memory command may change them.
constexpr int kCalibrationBits = reg::kCalValidField.Mask() | reg::kCalStatField.Mask();

}  // namespace

void ResetEffect(ChipEffect& effect) {
  // Every register returns to its power-on value; SMEM is kept, and so is
  // RegCal's report of where it came from.
  for (int address = 0; address < reg::kRegisterCount; ++address) {
    effect.Bits(address, address == reg::RegCal ? ~kCalibrationBits : 0xFF, reg::kPowerOnValue);
  }
}

void CommandEffect(ChipEffect& effect, int command) {
  effect.Wrote(reg::RegMemCtrl, command);
  switch (command) {
    case reg::kMemNone: return;  // ends a command
    case reg::kMemFmemRead:
    case reg::kMemSmemRead: effect.Unknown(reg::RegMemData); return;
    case reg::kMemUnCal:
    case reg::kMemWrite: effect.Unknown(reg::RegCal, kCalibrationBits); return;
    case reg::kMemFuseXfer:
    case reg::kMemSelfCal:
      effect.Unknown(reg::RegCal, kCalibrationBits);
      effect.SmemUnknown();
      return;
    default:  // a command the chip may not name
      effect.Unknown(reg::RegCal, kCalibrationBits);
      effect.Unknown(reg::RegMemData);
      effect.SmemUnknown();
  }
}

void SyncUpdateEffect(ChipEffect& effect) {
  // RegDataSync is written back as read, but the strobe sets or clears
  // SYNCALRM and latches the quadrant into RegSyncStatus.
  effect.Unknown(reg::RegDataSync, reg::kDataSyncAlarm);
  effect.Unknown(reg::RegSyncStatus);
}

void MemoryReadEffect(ChipEffect& effect, Memory memory, int location, std::optional<int> value) {
  effect.Wrote(reg::RegMemAddr, std::clamp(location, 0, 255));
  CommandEffect(effect, memory == Memory::Smem ? reg::kMemSmemRead : reg::kMemFmemRead);
  if (value) effect.Read(reg::RegMemData, *value);
  CommandEffect(effect, reg::kMemNone);
  if (value) effect.Location(memory, location, value);
}

void MemoryWriteEffect(ChipEffect& effect, int location, int value) {
  effect.Wrote(reg::RegMemData, std::clamp(value, 0, 255));
  CommandEffect(effect, reg::kMemWrite);
  effect.Wrote(reg::RegMemAddr, std::clamp(location, 0, 255));
  effect.Location(Memory::Smem, std::clamp(location, 0, 255), std::clamp(value, 0, 255));
  CommandEffect(effect, reg::kMemNone);
}

void RegisterWriteEffect(ChipEffect& effect, int address, int value) {
  // The link saturates both to their fields.
  address = std::clamp(address, 0, reg::kRegisterCount - 1);
  value = std::clamp(value, 0, 255);
  if (address == reg::RegMemCtrl) return CommandEffect(effect, value);
  if (address == reg::RegSetup && (value & reg::kSetupSoftReset)) return ResetEffect(effect);
  int strobes = 0;
  if (const auto* r = reg::FindRegister(address)) {
    for (const auto& field : r->fields) {
      if (field.access == reg::Access::Strobe) strobes |= field.Mask();
    }
  }
  const int reported = ChipReportedBits(address);
  // A strobe written 1 starts something the chip may or may not clear.
  effect.Bits(address, ~reported & ~(strobes & value), value);
  if (strobes & value) effect.Unknown(address, strobes & value);
  if (address == reg::RegDataSync && (value & reg::kDataSyncUpd)) SyncUpdateEffect(effect);
  // While MEMWR is the command, a write of the location stores RegMemData there.
  if (address == reg::RegMemAddr) {
    effect.Location(Memory::Smem, value, std::nullopt);
    effect.Unknown(reg::RegCal, kCalibrationBits);
  }
}

}  // namespace qv::rows
