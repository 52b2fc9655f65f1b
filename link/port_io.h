#pragma once
// The link's only way to the hardware: Out32/Inp32 dispatch to the port
// backend bound to the calling thread.

#include <cstdint>
#include <string>

namespace qv {

// NOTE: a backend sees raw register values; the connector's inversions are
// described once in lpt_lines.h and applied by whoever models the pins.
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
  // Sends what the backend has queued (an adapter that batches its writes);
  // called at the end of every action.
  virtual void Flush() {}
};

// Binds `backend` to the calling thread; nullptr restores the disconnected
// default, which ignores writes and reads 0xFF. Each thread has its own
// binding, so two sessions on two threads never reach each other's port.
void SetPortBackend(PortBackend* backend);
PortBackend& CurrentPortBackend();

// Binds a backend to this thread for one scope and restores what was bound
// before (sessions bind their chain only while an action runs).
class PortBinding {
 public:
  explicit PortBinding(PortBackend& backend);
  ~PortBinding();
  PortBinding(const PortBinding&) = delete;
  PortBinding& operator=(const PortBinding&) = delete;

 private:
  PortBackend* previous_;
};

void Out32(std::int16_t port, std::int16_t value);
std::int16_t Inp32(std::int16_t port);

}  // namespace qv
