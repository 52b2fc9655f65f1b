#pragma once
// A tap sits in front of a backend, passes every operation on, and keeps a
// record of its own (trace file, waveform, decoded transactions). A session
// chains its taps in front of the port and tells them where each action
// begins.

#include <string>

#include "link/port_io.h"

namespace qv {

class Tap : public PortBackend {
 public:
  explicit Tap(PortBackend* inner = nullptr) : inner_(inner) {}
  void SetInner(PortBackend* inner) { inner_ = inner; }

  void Write(std::uint16_t port, std::uint16_t value) override {
    if (inner_) inner_->Write(port, value);
  }
  std::uint16_t Read(std::uint16_t port) override { return inner_ ? inner_->Read(port) : 0xFF; }
  void DelayNotice(std::int16_t count) override {
    if (inner_) inner_->DelayNotice(count);
  }
  std::string Fault() const override { return inner_ ? inner_->Fault() : std::string(); }
  void Flush() override {
    if (inner_) inner_->Flush();
  }
  // An action ("SW Reset", "reg-read") is about to send its first operation.
  virtual void BeginAction(const std::string& label) { (void)label; }
  // The action has sent its last operation.
  virtual void EndAction() {}
  // Finishes the tap's own record (a file's last lines, flushed and
  // closed); empty when all is well, else what failed. Called once.
  virtual std::string Close() { return {}; }

 private:
  PortBackend* inner_;
};

}  // namespace qv
