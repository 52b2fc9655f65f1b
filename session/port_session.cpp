#include "session/port_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "backends/ppdev_backend.h"
#include "device/output_path.h"
#include "link/hex_text.h"

namespace qv {

namespace {

// Opens `path` for writing without emptying it, so that a second file that
// cannot be made leaves the first as it was. Returns the file it made new,
// empty when there was one already.
std::string CheckWritable(const std::string& path, const char* what) {
  const OutputPath target = ResolveOutputPath(path);
  const bool existed = target.stream >= 0 || ::access(target.file.c_str(), F_OK) == 0;
  const OpenedOutput opened = target.Failed() ? OpenedOutput{target} : OpenOutput(target, 0);
  if (opened.Failed()) {
    throw FailureError({std::string("cannot create ") + what + " " + path + ": " + opened.message,
                        opened.error_number});
  }
  ::close(opened.fd);
  return existed ? std::string() : target.file.string();
}

}  // namespace

PortSession::PortSession(const SessionOptions& options)
    : kind_(FindBackend(options.backend_name)),
      values_(options.backend_values),
      systems_(options.systems),
      device_base_(options.device_base),
      delay_(options.delay),
      fixed_(options.backend),
      fixed_description_(options.backend_description) {
  if (!kind_) throw FailureError(BadInput("no backend is named \"" + options.backend_name + "\""));
  std::vector<std::string> made;
  try {
    for (const auto& [path, what] :
         {std::pair{options.trace_path, "trace file"}, {options.vcd_path, "waveform file"}}) {
      if (path.empty()) continue;
      if (std::string file = CheckWritable(path, what); !file.empty())
        made.push_back(std::move(file));
    }
  } catch (...) {
    for (const auto& path : made) ::unlink(path.c_str());
    throw;
  }
  if (!options.vcd_path.empty()) {
    const char* time = std::getenv("QV4183_VCD_TIME");
    const bool real = options.vcd_real_time && !(time && std::string(time) == "passes");
    vcd_ = std::make_unique<VcdBackend>(options.vcd_path, nullptr,
                                        real ? MeasureDelayPassNs() : 0.0, delay_);
  }
  if (!options.trace_path.empty()) {
    std::vector<std::string> notes;
    if (delay_ != SPIDelay)
      notes.push_back("delay count " + std::to_string(delay_) + " (not the usual " +
                      std::to_string(SPIDelay) + ")");
    trace_ = std::make_unique<TraceBackend>(options.trace_path, nullptr, notes, true);
  }
  Rewire();
}

PortSession::~PortSession() {
  Close();
}

Failure PortSession::Close() {
  closed_ = true;
  Failure error;
  for (Tap* tap : {static_cast<Tap*>(trace_.get()), static_cast<Tap*>(vcd_.get())}) {
    if (!tap) continue;
    const Failure e = tap->Close();
    if (!error.Failed()) error = e;
  }
  return error;
}

bool PortSession::Select(std::int16_t base) {
  const auto port = static_cast<std::uint16_t>(base);
  error_ = {};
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
    port_ = kind_->open(
        {port, kind_->serves_every_base || base == device_base_ ? values_ : BackendValues{},
         systems_});
    ready_ = true;
  } catch (const PortError& e) {
    error_ = e.failure();
    error_.message = PortName(base) + ": " + error_.message;
  }
  Rewire();
  return ready_;
}

void PortSession::UseSimulation() {
  if (Simulated()) return;
  kind_ = FindBackend(kSimulatedBackend);
  port_.reset();
  Select(base_);
}

ActionResult PortSession::Run(const std::string& label, const std::function<void()>& action) {
  if (!ready_ || closed_) return {};
  for (auto* tap : taps_) tap->BeginAction(label);
  {
    PortBinding bound(*head_);
    action();
    head_->Flush();
  }
  for (auto* tap : taps_) tap->EndAction();
  return {true, Fault(), head_->PortFault().Failed(), read_watch_.AllOnes()};
}

SessionOptions PortSession::PortOptions() const {
  SessionOptions options;
  options.delay = delay_;
  if (fixed_) return options;
  options.backend_name = std::string(kind_->name);
  // Values belong to the row they were given for: the simulated chip taken
  // after the port failed has none of the port's.
  for (const auto& option : kind_->options) {
    if (const auto at = values_.find(option.keyword); at != values_.end())
      options.backend_values.insert(*at);
  }
  options.device_base = device_base_;
  return options;
}

Failure PortSession::Fault() const {
  return head_ ? head_->Fault() : Failure();
}

std::string PortSession::Describe() const {
  if (fixed_ && !fixed_description_.empty()) return fixed_description_;
  std::string text = PortName(base_) + " " + HexPort(static_cast<std::uint16_t>(base_));
  if (fixed_) {
    text += ", test backend";
  } else if (port_) {
    text += kind_->describe(*port_, static_cast<std::uint16_t>(base_));
  } else {
    return text + ": not available, nothing is sent";
  }
  if (delay_ != SPIDelay) text += ", delay count " + std::to_string(delay_);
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
  // observers (newest first) -> trace -> read watch -> waveform -> the port itself
  taps_.clear();
  PortBackend* chain = Port();
  auto add = [&](Tap* tap) {
    tap->SetInner(chain);
    chain = tap;
    taps_.insert(taps_.begin(), tap);
  };
  if (vcd_) add(vcd_.get());
  add(&read_watch_);
  if (trace_) add(trace_.get());
  for (auto* observer : observers_) add(observer);
  head_ = chain;  // null while no port serves the base: Run() sends nothing then
}

}  // namespace qv
