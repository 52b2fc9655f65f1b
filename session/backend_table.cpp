#include "session/backend_table.h"

#include "backends/ftdi_backend.h"
#include "backends/ppdev_backend.h"
#include "link/delay.h"
#include "backends/simulated_ports.h"

namespace qv {
namespace {

std::unique_ptr<PortBackend> OpenPpdev(const BackendRequest& r) {
  if (r.device.empty()) return PpdevBackend::OpenBase(r.base);
  return PpdevBackend::Open(r.base, r.device);
}

std::string DescribePpdev(const PortBackend& backend, std::uint16_t) {
  return " on " + static_cast<const PpdevBackend&>(backend).Device();
}

std::unique_ptr<PortBackend> OpenSimulated(const BackendRequest&) {
  return std::make_unique<sim::SimulatedPorts>();
}

std::string DescribeSimulated(const PortBackend&, std::uint16_t base) {
  return base == sim::SimulatedPorts::kBoardBase ? ", simulated QV4183" : ", simulated PC (nothing attached)";
}

std::unique_ptr<PortBackend> OpenFtdi(const BackendRequest& r) {
  FtdiPins pins;
  std::string error;
  if (!r.pins.empty() && !FtdiPins::Parse(r.pins, pins, error)) throw PortError(error, 0);
  return FtdiBackend::Open(r.base, r.device, pins, MeasureDelayPassNs());
}

std::string DescribeFtdi(const PortBackend& backend, std::uint16_t) {
  return " via FTDI " + static_cast<const FtdiBackend&>(backend).Description();
}

// The adapter is one port whichever base is chosen: opened once, kept.
constexpr BackendKind kKinds[] = {
    {"ppdev", false, OpenPpdev, DescribePpdev},
    {"simulated", true, OpenSimulated, DescribeSimulated},
    {"ftdi", true, OpenFtdi, DescribeFtdi},
};

}  // namespace

std::span<const BackendKind> BackendKinds() { return kKinds; }
const BackendKind& PpdevKind() { return kKinds[0]; }
const BackendKind& SimulatedKind() { return kKinds[1]; }
const BackendKind& FtdiKind() { return kKinds[2]; }

}  // namespace qv
