#pragma once
// A backend for tests and benchmarks: records every operation and answers
// reads from a queue, then from a callback, then with a fixed idle value.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/lpt_lines.h"
#include "link/port_io.h"
#include "link/port_op.h"

namespace qv {

class RecordingBackend : public PortBackend {
 public:
  // Status value read with nothing queued: floating-high lines.
  static constexpr std::uint16_t kIdleStatus = lpt::kStatusFloating;

  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;
  void DelayNotice(std::int16_t count) override;

  // Queues the eight status samples through which a one-byte read returns `byte`.
  void QueueByte(std::uint8_t byte);
  void QueueStatus(std::uint16_t status) { queued_.push_back(status); }
  void SetReadCallback(std::function<std::uint16_t(std::uint16_t port)> callback) {
    callback_ = std::move(callback);
  }
  // Delays are recorded unless switched off (benchmarks keep only port I/O).
  void SetRecordDelays(bool record) { record_delays_ = record; }
  // Reports `fault` from now on, as a port that met an error would.
  void SetFault(Failure fault) { fault_ = std::move(fault); }
  Failure Fault() const override { return fault_; }

  const std::vector<PortOp>& Ops() const { return ops_; }
  void Clear() { ops_.clear(); }

 private:
  std::vector<PortOp> ops_;
  std::deque<std::uint16_t> queued_;
  std::function<std::uint16_t(std::uint16_t)> callback_;
  bool record_delays_ = true;
  Failure fault_;
};

}  // namespace qv
