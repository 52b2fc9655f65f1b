#pragma once
// The backends a session can serve a port with, by name. Each entry opens
// its backend for a port base and says how the status line names it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "link/port_error.h"
#include "link/port_io.h"

namespace qv {

struct BackendRequest {
  std::uint16_t base;
  std::string device;  // a device node to use instead of looking the base up (an adapter's description)
  std::string pins;    // an adapter's pin assignment ("" for the usual one)
};

struct BackendKind {
  std::string_view name;
  // Opened once and kept when the base changes (it serves every base).
  bool serves_every_base;
  // Throws PortError naming the port, the cause and the fix.
  std::unique_ptr<PortBackend> (*open)(const BackendRequest& request);
  // What follows "LPT1 0x378" in the status line.
  std::string (*describe)(const PortBackend& backend, std::uint16_t base);
};

std::span<const BackendKind> BackendKinds();
const BackendKind& PpdevKind();
const BackendKind& SimulatedKind();
const BackendKind& FtdiKind();

}  // namespace qv
