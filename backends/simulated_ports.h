#pragma once
// The ports of a PC with a QV4183 board on LPT1 and nothing on LPT2: the
// backend behind --simulate. Register values become connector levels
// through the pin table, as a real port and cable would make them.

#include "link/lpt_lines.h"
#include "link/port_io.h"
#include "sim/simulated_qv4183.h"

namespace qv::sim {

class SimulatedPorts : public PortBackend {
 public:
  static constexpr std::uint16_t kBoardBase = 0x378;
  // Nothing attached: every input floats high, so every SPI bit reads '1'.
  static constexpr std::uint16_t kFloatingStatus = lpt::kStatusFloating;

  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;

  SimulatedQV4183& Chip() { return chip_; }

 private:
  SimulatedQV4183 chip_;
};

}  // namespace qv::sim
