#include "session/port_session.h"

#include <algorithm>

#include "backends/ppdev_backend.h"
#include "link/hex_text.h"

namespace qv {

std::string PortName(std::int16_t base) {
  if (base == kLPT1) return "LPT1";
  if (base == kLPT2) return "LPT2";
  return "port";
}

PortSession::PortSession(const SessionOptions& options)
    : kind_(options.simulate ? &SimulatedKind() : &PpdevKind()),
      device_(options.device),
      fixed_(options.backend) {
  if (!options.vcd_path.empty()) vcd_ = std::make_unique<VcdBackend>(options.vcd_path, nullptr);
  if (!options.trace_path.empty()) {
    trace_ = std::make_unique<TraceBackend>(options.trace_path, nullptr);
    annotator_ = std::make_unique<TraceAnnotator>(*trace_);
  }
  Rewire();
}

PortSession::~PortSession() = default;

bool PortSession::Select(std::int16_t base) {
  const auto port = static_cast<std::uint16_t>(base);
  error_.clear();
  error_number_ = 0;
  if (fixed_) {
    base_ = base;
    ready_ = true;
    return true;
  }
  // A backend that serves every base is kept (the simulated chip keeps its
  // state); claiming a real port again would make the kernel load its own
  // control value, so a port that already serves this base is kept too.
  if (port_ && (kind_->serves_every_base || base == base_)) {
    base_ = base;
    ready_ = true;
    return true;
  }
  base_ = base;
  port_.reset();  // release the old port before claiming another
  ready_ = false;
  try {
    port_ = kind_->open({port, base == kLPT1 ? device_ : std::string()});
    ready_ = true;
  } catch (const PortError& e) {
    error_ = PortName(base) + ": " + e.what();
    error_number_ = e.ErrorNumber();
  }
  Rewire();
  return ready_;
}

void PortSession::UseSimulation() {
  if (Simulated()) return;
  kind_ = &SimulatedKind();
  port_.reset();
  Select(base_);
}

ActionResult PortSession::Run(const std::string& label, const std::function<void()>& action) {
  if (!ready_) return {};
  for (auto* tap : taps_) tap->BeginAction(label);
  {
    PortBinding bound(*head_);
    action();
  }
  return {true, Fault()};
}

std::string PortSession::Fault() const { return head_ ? head_->Fault() : std::string(); }

std::string PortSession::Describe() const {
  std::string text = PortName(base_) + " " + HexPort(static_cast<std::uint16_t>(base_));
  if (fixed_) {
    text += ", test backend";
  } else if (port_) {
    text += kind_->describe(*port_, static_cast<std::uint16_t>(base_));
  } else {
    text += ": not available, nothing is sent";
  }
  return text;
}

sim::SimulatedPorts* PortSession::Simulation() {
  return Simulated() && !fixed_ ? static_cast<sim::SimulatedPorts*>(port_.get()) : nullptr;
}

void PortSession::AddObserver(Tap* observer) {
  observers_.push_back(observer);
  Rewire();
}

void PortSession::RemoveObserver(Tap* observer) {
  std::erase(observers_, observer);
  Rewire();
}

void PortSession::Rewire() {
  // observers (newest first) -> annotator -> trace -> waveform -> the port itself
  taps_.clear();
  PortBackend* chain = Port();
  auto add = [&](Tap* tap) {
    tap->SetInner(chain);
    chain = tap;
    taps_.insert(taps_.begin(), tap);
  };
  if (vcd_) add(vcd_.get());
  if (trace_) {
    add(trace_.get());
    add(annotator_.get());
  }
  for (auto* observer : observers_) add(observer);
  head_ = chain;  // null while no port serves the base: Run() sends nothing then
}

}  // namespace qv
