/*
 * Passes control register writes on LPT1 to the simulated chip as pin levels and builds status
 * reads from its output; other writes are dropped and other reads float.
 */
#include "backends/simulated_ports.h"

namespace qv::sim {

void SimulatedPorts::Write(std::uint16_t port, std::uint16_t value) {
  if (port != kBoardBase + lpt::kControlOffset) return;
  const auto pins = lpt::LevelsOf(value);
  chip_.SetPins(pins.Selected(), pins.sclk, pins.mosi);
}

std::uint16_t SimulatedPorts::Read(std::uint16_t port) {
  if (port != kBoardBase + lpt::kStatusOffset) return kFloatingStatus;
  return lpt::StatusWithMiso(chip_.Miso());
}

}  // namespace qv::sim
