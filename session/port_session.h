#pragma once
// Which backend serves the port base in use, and the wrappers (trace,
// waveform, observers) in front of it. The window and the command-line
// tool both open their ports through this.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/backend_wrapper.h"
#include "link/ppdev_backend.h"
#include "link/trace_backend.h"
#include "link/vcd_backend.h"
#include "session/trace_annotator.h"
#include "sim/simulated_ports.h"

namespace qv {

inline constexpr std::int16_t kLPT1 = 888;  // 0x378
inline constexpr std::int16_t kLPT2 = 632;  // 0x278

struct SessionOptions {
  bool simulate = false;
  std::string device;  // a ppdev device serving LPT1 instead of the /proc lookup
  std::string trace_path;
  std::string vcd_path;
  // A backend of the caller's that serves every base instead (tests).
  PortBackend* backend = nullptr;
};

class PortSession {
 public:
  // Throws std::runtime_error when a trace or waveform file cannot be made.
  explicit PortSession(const SessionOptions& options);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // Opens what serves `base`; false (with Error()) when the port cannot be
  // used. Nothing is sent to the port.
  bool Select(std::int16_t base);
  // From now on the simulated board serves every base.
  void UseSimulation();

  bool Ready() const { return ready_; }
  bool Simulated() const { return simulate_; }
  std::int16_t Base() const { return base_; }
  const std::string& Error() const { return error_; }
  // A fault the backend met during the last actions (empty when none).
  std::string Fault() const;
  // "LPT1 0x378 on /dev/parport0", "LPT2 0x278, simulated QV4183 (nothing attached)".
  std::string Describe() const;

  // Puts an observer in front of everything else.
  void AddObserver(PortBackendWrapper* observer);
  void RemoveObserver(PortBackendWrapper* observer);
  TraceBackend* Trace() { return trace_.get(); }
  sim::SimulatedPorts& Simulation() { return simulation_; }

 private:
  void Rewire();

  bool simulate_;
  std::string device_;
  PortBackend* fixed_;
  std::int16_t base_ = kLPT1;
  bool ready_ = false;
  std::string error_;
  sim::SimulatedPorts simulation_;
  std::unique_ptr<PpdevBackend> ppdev_;
  std::unique_ptr<VcdBackend> vcd_;
  std::unique_ptr<TraceBackend> trace_;
  std::unique_ptr<TraceAnnotator> annotator_;
  std::vector<PortBackendWrapper*> observers_;
};

// "LPT1", "LPT2", or "port" for any other base.
std::string PortName(std::int16_t base);
std::string PortHex(std::int16_t base);

}  // namespace qv
