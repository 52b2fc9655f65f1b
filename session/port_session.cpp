#include "session/port_session.h"

#include <algorithm>
#include <cstdio>

namespace qv {

std::string PortName(std::int16_t base) {
  if (base == kLPT1) return "LPT1";
  if (base == kLPT2) return "LPT2";
  return "port";
}

std::string PortHex(std::int16_t base) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint16_t>(base));
  return text;
}

PortSession::PortSession(const SessionOptions& options)
    : simulate_(options.simulate), device_(options.device), fixed_(options.backend) {
  if (!options.vcd_path.empty()) vcd_ = std::make_unique<VcdBackend>(options.vcd_path, nullptr);
  if (!options.trace_path.empty()) {
    trace_ = std::make_unique<TraceBackend>(options.trace_path, nullptr);
    annotator_ = std::make_unique<TraceAnnotator>(*trace_);
  }
  Rewire();
}

PortSession::~PortSession() { SetPortBackend(nullptr); }

bool PortSession::Select(std::int16_t base) {
  // Claiming again would make the kernel load its own control value: keep a
  // port that already serves this base.
  if (ppdev_ && base == base_ && !simulate_ && !fixed_) return true;
  base_ = base;
  ppdev_.reset();  // release the old port before claiming another
  error_.clear();
  ready_ = false;
  if (simulate_ || fixed_) {
    ready_ = true;
  } else {
    try {
      const auto port = static_cast<std::uint16_t>(base);
      ppdev_ = !device_.empty() && base == kLPT1 ? PpdevBackend::Open(port, device_)
                                                 : PpdevBackend::OpenBase(port);
      ready_ = true;
    } catch (const PortError& e) {
      error_ = PortName(base) + ": " + e.what();
    }
  }
  Rewire();
  return ready_;
}

void PortSession::UseSimulation() {
  simulate_ = true;
  Select(base_);
}

std::string PortSession::Fault() const { return CurrentPortBackend().Fault(); }

std::string PortSession::Describe() const {
  std::string text = PortName(base_) + " " + PortHex(base_);
  if (fixed_) {
    text += ", test backend";
  } else if (simulate_) {
    text += static_cast<std::uint16_t>(base_) == sim::SimulatedPorts::kBoardBase
                ? ", simulated QV4183"
                : ", simulated PC (nothing attached)";
  } else if (ppdev_) {
    text += " on " + ppdev_->Device();
  } else {
    text += ": not available, nothing is sent";
  }
  return text;
}

void PortSession::AddObserver(PortBackendWrapper* observer) {
  observers_.push_back(observer);
  Rewire();
}

void PortSession::RemoveObserver(PortBackendWrapper* observer) {
  std::erase(observers_, observer);
  Rewire();
}

void PortSession::Rewire() {
  // observers (newest first) -> annotator -> trace -> waveform -> the port itself
  PortBackend* chain = fixed_      ? fixed_
                       : simulate_ ? static_cast<PortBackend*>(&simulation_)
                                   : static_cast<PortBackend*>(ppdev_.get());
  if (vcd_) {
    vcd_->SetInner(chain);
    chain = vcd_.get();
  }
  if (trace_) {
    trace_->SetInner(chain);
    chain = annotator_.get();
  }
  for (auto* observer : observers_) {
    observer->SetInner(chain);
    chain = observer;
  }
  SetPortBackend(chain);
}

}  // namespace qv
