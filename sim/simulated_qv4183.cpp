#include "sim/simulated_qv4183.h"

#include "device/register_map.h"

namespace qv::sim {

void SimulatedQV4183::PowerOn() {
  regs_.fill(reg::kPowerOnValue);
  smem_ = FactoryTable();
  SetCalibration(reg::kCalStatFactory, true);
  sync_alarm_ = false;
}

void SimulatedQV4183::Restore(const ChipState& state) {
  regs_ = state.regs;
  smem_ = state.smem;
  SetCalibration(state.calstat & 3, state.cal_valid);
  sync_alarm_ = state.sync_alarm;
  selected_ = false;
  phase_ = Phase::Idle;
  miso_ = true;
}

void SimulatedQV4183::SoftwareReset() {
  // Registers return to their power-on values. SMEM, and the calibration
  // status that describes it, are kept.
  regs_.fill(reg::kPowerOnValue);
  sync_alarm_ = false;
}

void SimulatedQV4183::SetCalibration(int calstat, bool valid) {
  calstat_ = calstat;
  cal_valid_ = valid;
}

void SimulatedQV4183::SetPins(bool select_active, bool sclk_high, bool mosi_high) {
  if (select_active && !selected_) {
    phase_ = Phase::Instruction;
    bits_ = 0;
    shift_ = 0;
    byte_index_ = 0;
    reading_ = false;
  } else if (!select_active && selected_) {
    phase_ = Phase::Idle;  // a byte cut short is dropped
    miso_ = true;
  }
  selected_ = select_active;
  if (selected_ && sclk_high && !sclk_) Rising(mosi_high);
  if (selected_ && !sclk_high && sclk_) Falling();
  sclk_ = sclk_high;
}

void SimulatedQV4183::Rising(bool mosi) {
  if (phase_ != Phase::Instruction && phase_ != Phase::Data) return;
  shift_ = static_cast<std::uint8_t>(shift_ << 1 | (mosi ? 1 : 0));
  if (++bits_ < 8) return;
  if (phase_ == Phase::Instruction) {
    reading_ = shift_ & 0x80;
    count_ = ((shift_ >> 5) & 3) + 1;
    address_ = shift_ & 31;
    phase_ = Phase::Data;
  } else {
    if (!reading_) WriteRegister((address_ + byte_index_) & 31, shift_);
    if (++byte_index_ == count_) phase_ = Phase::Done;
  }
  bits_ = 0;
  shift_ = 0;
}

void SimulatedQV4183::Falling() {
  if (!reading_) return;
  if (phase_ != Phase::Data) {
    miso_ = true;
    return;
  }
  if (bits_ == 0) out_byte_ = Peek((address_ + byte_index_) & 31);
  miso_ = (out_byte_ >> (7 - bits_)) & 1;
}

std::uint8_t SimulatedQV4183::Peek(int address) const {
  const auto a = address & 31;
  std::uint8_t value = regs_[static_cast<std::size_t>(a)];
  if (a == reg::RegCal) {
    value = static_cast<std::uint8_t>((value & reg::kCalStoredMask) |
                                      (cal_valid_ ? 0 : reg::kCalInvalid) |
                                      reg::kCalStatField.Place(calstat_));
  } else if (a == reg::RegDataSync) {
    value = static_cast<std::uint8_t>((value & ~reg::kDataSyncAlarm) | (sync_alarm_ ? 1 : 0));
  }
  return value;
}

void SimulatedQV4183::WriteRegister(int address, std::uint8_t value) {
  auto& stored = regs_[static_cast<std::size_t>(address)];
  switch (address) {
    case reg::RegSetup:
      if (value & reg::kSetupSoftReset) {
        SoftwareReset();
      } else {
        stored = value;
      }
      break;
    case reg::RegDataSync: {
      const bool raised = (value & reg::kDataSyncUpd) && !(stored & reg::kDataSyncUpd);
      stored = static_cast<std::uint8_t>(value & ~reg::kDataSyncAlarm);
      if (raised) {
        const std::uint8_t ctrl = regs_[reg::RegSyncCtrl];
        auto& status = regs_[reg::RegSyncStatus];
        status = static_cast<std::uint8_t>(
            (status & ~reg::kSyncStatusQuadField.Mask()) |
            reg::kSyncStatusQuadField.Place(reg::kSyncQuadField.Of(ctrl)));
        // The board supplies no external sync, so external mode always alarms.
        sync_alarm_ = ctrl & reg::kSyncExternal;
      }
      break;
    }
    case reg::RegCal: stored = static_cast<std::uint8_t>(value & reg::kCalStoredMask); break;
    case reg::RegMemCtrl:
      stored = value;
      switch (value) {
        case reg::kMemFmemRead:
          regs_[reg::RegMemData] = FactoryTable()[regs_[reg::RegMemAddr]];
          break;
        case reg::kMemSmemRead: regs_[reg::RegMemData] = smem_[regs_[reg::RegMemAddr]]; break;
        case reg::kMemFuseXfer:
          smem_ = FactoryTable();
          SetCalibration(reg::kCalStatFactory, true);
          break;
        case reg::kMemSelfCal:
          smem_ = SelfCalTable();
          SetCalibration(reg::kCalStatSelf, true);
          break;
        case reg::kMemUnCal: SetCalibration(reg::kCalStatUnCal, false); break;
        default: break;
      }
      break;
    case reg::RegMemAddr:
      stored = value;
      if (regs_[reg::RegMemCtrl] == reg::kMemWrite) {
        smem_[value] = regs_[reg::RegMemData];
        SetCalibration(reg::kCalStatUser, true);
      }
      break;
    case reg::RegSyncStatus: break;  // read-only
    default: stored = value; break;
  }
}

}  // namespace qv::sim
