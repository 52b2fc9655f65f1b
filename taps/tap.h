#pragma once
// A tap sits in front of a backend, passes every operation on, and keeps a
// record of its own (trace file, waveform, decoded transactions). A session
// chains its taps in front of the port and tells them where each action
// begins.

#include <cstdint>
#include <string>
#include <vector>

#include "link/port_io.h"
#include "link/port_op.h"

namespace qv {

class Tap : public PortBackend {
 public:
  explicit Tap(PortBackend* inner = nullptr) : inner_(inner) {}
  void SetInner(PortBackend* inner) { inner_ = inner; }

  // These pass the operation on and hand it to Record; a tap records by
  // overriding Record, so that a read answered later reaches it in its place.
  void Write(std::uint16_t port, std::uint16_t value) final;
  std::uint16_t Read(std::uint16_t port) final;
  void DelayNotice(std::int16_t count) final;
  void ReadLater(std::uint16_t port) final;
  std::vector<std::uint16_t> Collect() final;
  bool HoldsDelays() const final { return inner_ && inner_->HoldsDelays(); }

  Failure Fault() const override { return inner_ ? inner_->Fault() : Failure(); }
  Failure PortFault() const final { return inner_ ? inner_->PortFault() : Failure(); }
  void Flush() override {
    if (inner_) inner_->Flush();
  }
  // An action ("SW Reset", "reg-read") is about to send its first operation.
  virtual void BeginAction(const std::string& label) { (void)label; }
  // The action has sent its last operation.
  virtual void EndAction() {}
  // Finishes the tap's own record (a file's last lines, flushed and
  // closed); empty when all is well, else the first thing that failed.
  virtual Failure Close() { return {}; }

 protected:
  // Every operation that passed, in port order, a read with the value it
  // gave. NOTE: from a ReadLater until the Collect that answers it, the
  // operations that follow are held back and recorded at the Collect, so
  // every record comes out as if each read had been answered at once.
  virtual void Record(const PortOp& op) { (void)op; }

 private:
  void Pass(const PortOp& op);

  PortBackend* inner_;
  std::vector<PortOp> held_;  // waiting for the values of the reads among them
};

}  // namespace qv
