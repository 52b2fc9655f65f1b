#pragma once
// A QV4183 as its SPI pins see it: it follows the select, clock and data
// lines edge by edge (mode 0, MSB first) and drives its data output. See
// README.md beside this file for what the model does and does not do.

#include <array>
#include <cstdint>

#include "sim/calibration_tables.h"

namespace qv::sim {

// What the chip keeps between transactions (the bus state aside).
struct ChipState {
  std::array<std::uint8_t, 32> regs{};
  MemoryTable smem{};
  int calstat = 0;
  bool cal_valid = false;
  bool sync_alarm = false;
};

class SimulatedQV4183 {
 public:
  SimulatedQV4183() { PowerOn(); }

  // Levels at the chip's pins.
  void SetPins(bool select_active, bool sclk_high, bool mosi_high);
  // The chip's data output; floating (reads high) when it is not driving.
  bool Miso() const { return miso_; }

  void PowerOn();
  ChipState State() const { return {regs_, smem_, calstat_, cal_valid_, sync_alarm_}; }
  // Takes over a saved state; the bus starts idle.
  void Restore(const ChipState& state);

  // What a register read would return, without touching the bus.
  std::uint8_t Peek(int address) const;
  std::uint8_t Smem(int location) const { return smem_[static_cast<std::size_t>(location & 0xFF)]; }
  void SetSmem(int location, std::uint8_t value) {
    smem_[static_cast<std::size_t>(location & 0xFF)] = value;
  }

 private:
  enum class Phase { Idle, Instruction, Data, Done };

  void Rising(bool mosi);
  void Falling();
  void WriteRegister(int address, std::uint8_t value);
  void SoftwareReset();
  void SetCalibration(int calstat, bool valid);

  // bus
  bool selected_ = false;
  bool sclk_ = false;
  bool miso_ = true;
  Phase phase_ = Phase::Idle;
  int bits_ = 0;
  std::uint8_t shift_ = 0;
  bool reading_ = false;
  int address_ = 0;
  int count_ = 0;
  int byte_index_ = 0;
  std::uint8_t out_byte_ = 0;

  // chip
  std::array<std::uint8_t, 32> regs_{};
  MemoryTable smem_{};
  int calstat_ = 0;
  bool cal_valid_ = false;
  bool sync_alarm_ = false;
};

}  // namespace qv::sim
