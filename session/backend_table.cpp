#include "session/backend_table.h"

#include "backends/ppdev_backend.h"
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

constexpr BackendKind kKinds[] = {
    {"ppdev", false, OpenPpdev, DescribePpdev},
    {"simulated", true, OpenSimulated, DescribeSimulated},
};

}  // namespace

std::span<const BackendKind> BackendKinds() { return kKinds; }
const BackendKind& PpdevKind() { return kKinds[0]; }
const BackendKind& SimulatedKind() { return kKinds[1]; }

}  // namespace qv
