#pragma once
// The link's only way to the hardware: Out32/Inp32 dispatch to the port
// backend bound to the calling thread.

#include <cstdint>
#include <string>
#include <vector>

#include "link/failure.h"

namespace qv {

// NOTE: a backend sees raw register values; the connector's inversions are
// described once in lpt_lines.h and applied by whoever models the pins.
class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual void Write(std::uint16_t port, std::uint16_t value) = 0;
  virtual std::uint16_t Read(std::uint16_t port) = 0;
  // Told of every Delay before the link busy-waits, so traces and waveforms
  // know where the waits fall. It must not wait itself; a backend that holds
  // delays (below) queues the hold instead.
  virtual void DelayNotice(std::int16_t count) { (void)count; }
  // True when the backend holds every delay itself (an adapter that keeps
  // the levels on its pins for the delay's time): Delay then tells it and
  // does not also busy-wait.
  virtual bool HoldsDelays() const { return false; }
  // A read whose value is needed only at the next Collect: the port is read
  // at this point of the sequence, in order with the writes around it, but
  // an adapter that returns its samples in one exchange may answer later.
  // The default reads at once.
  virtual void ReadLater(std::uint16_t port) { later_.push_back(Read(port)); }
  // The values of every ReadLater since the last Collect, in order.
  virtual std::vector<std::uint16_t> Collect() {
    std::vector<std::uint16_t> values;
    values.swap(later_);
    return values;
  }
  // First fault since the backend was opened (a failed ioctl, a full disk),
  // with its errno where there is one; empty while all is well. The link
  // cannot report, so callers ask here.
  virtual Failure Fault() const { return {}; }
  // The fault of the port itself, a tap's own (a trace on a full disk) left
  // out: after it, what is read is not the device's.
  virtual Failure PortFault() const { return Fault(); }
  // Sends what the backend has queued (an adapter that batches its writes);
  // called at the end of every action.
  virtual void Flush() {}

 private:
  std::vector<std::uint16_t> later_;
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
// Reads `port`; its value is collected later, with the others asked for
// meanwhile, by CollectInputs (in the order they were asked for).
void Inp32Later(std::int16_t port);
std::vector<std::int16_t> CollectInputs();

}  // namespace qv
