#include "sim/simulated_ports.h"

#include "link/lpt_lines.h"

namespace qv::sim {

void SimulatedPorts::Write(std::uint16_t port, std::uint16_t value) {
  if (port != kBoardBase + lpt::kControlOffset) return;
  // Select, strobe and auto-feed are inverted between register and pins.
  chip_.SetPins(value & lpt::kSelect, !(value & lpt::kClockAtRest), !(value & lpt::kDataZero));
}

std::uint16_t SimulatedPorts::Read(std::uint16_t port) {
  if (port != kBoardBase + lpt::kStatusOffset) return kFloatingStatus;
  // Busy (bit 7) is inverted: the chip's '1' on pin 11 reads as bit 7 clear.
  return chip_.Miso() ? kFloatingStatus : (kFloatingStatus | lpt::kStatusBusy);
}

}  // namespace qv::sim
