#include "link/port_io.h"

namespace qv {
namespace {

class Disconnected final : public PortBackend {
 public:
  void Write(std::uint16_t, std::uint16_t) override {}
  std::uint16_t Read(std::uint16_t) override { return 0xFF; }
};

Disconnected disconnected;
thread_local PortBackend* current = &disconnected;

}  // namespace

void SetPortBackend(PortBackend* backend) {
  current = backend ? backend : &disconnected;
}

PortBackend& CurrentPortBackend() {
  return *current;
}

PortBinding::PortBinding(PortBackend& backend) : previous_(current) {
  current = &backend;
}

PortBinding::~PortBinding() {
  current = previous_;
}

void Out32(std::int16_t port, std::int16_t value) {
  current->Write(static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(value));
}

void Inp32Later(std::int16_t port) {
  current->ReadLater(static_cast<std::uint16_t>(port));
}

std::vector<std::int16_t> CollectInputs() {
  const std::vector<std::uint16_t> values = current->Collect();
  return {values.begin(), values.end()};
}

}  // namespace qv
