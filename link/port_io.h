#pragma once
// The link's only way to the hardware: Out32/Inp32 dispatch to one port backend.

#include <cstdint>
#include <string>

namespace qv {

// NOTE: a backend sees raw register values; any line inversion is the
// hardware's business and is handled (if at all) by whoever wires the lines.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual void Write(std::uint16_t port, std::uint16_t value) = 0;
  virtual std::uint16_t Read(std::uint16_t port) = 0;
  // Told of every Delay before it busy-waits, so traces and waveforms know
  // where the waits fall. It must not wait itself.
  virtual void DelayNotice(std::int16_t count) { (void)count; }
  // First fault since the backend was opened (a failed ioctl, a full disk),
  // empty while all is well. The link cannot report, so callers ask here.
  virtual std::string Fault() const { return {}; }
};

// Makes `backend` the one all later port calls reach; nullptr restores the
// disconnected default, which ignores writes and reads 0xFF.
void SetPortBackend(PortBackend* backend);
PortBackend& CurrentPortBackend();

void Out32(std::int16_t port, std::int16_t value);
std::int16_t Inp32(std::int16_t port);

}  // namespace qv
