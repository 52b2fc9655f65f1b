#pragma once
// A backend that passes everything to an inner one; trace, waveform and log
// wrappers derive from it and add their own record of each operation.

#include "link/port_io.h"

namespace qv {

class PortBackendWrapper : public PortBackend {
 public:
  explicit PortBackendWrapper(PortBackend* inner = nullptr) : inner_(inner) {}
  void SetInner(PortBackend* inner) { inner_ = inner; }
  PortBackend* Inner() const { return inner_; }

  void Write(std::uint16_t port, std::uint16_t value) override {
    if (inner_) inner_->Write(port, value);
  }
  std::uint16_t Read(std::uint16_t port) override { return inner_ ? inner_->Read(port) : 0xFF; }
  void DelayNotice(std::int16_t count) override {
    if (inner_) inner_->DelayNotice(count);
  }
  std::string Fault() const override { return inner_ ? inner_->Fault() : std::string(); }

 private:
  PortBackend* inner_;
};

}  // namespace qv
