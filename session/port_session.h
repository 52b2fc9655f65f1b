#pragma once
// A session owns one port from open to close: the backend that serves the
// base in use and the taps (trace, waveform, observers) in front of it. Its
// chain is bound to the calling thread only while Run() runs an action, so
// two sessions never reach each other's port. The window, the command-line
// tool and the Python module all run their actions through this.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/simulated_ports.h"
#include "link/delay.h"
#include "link/lpt_names.h"
#include "session/backend_table.h"
#include "taps/read_watch.h"
#include "taps/tap.h"
#include "taps/trace_backend.h"
#include "taps/vcd_backend.h"

namespace qv {

struct SessionOptions {
  // The backend table's row that serves the port, by name.
  std::string backend_name{kPpdevBackend};
  // What the row's options gave, by name, handed to the row unchanged (a
  // ppdev device, an FTDI adapter's description, pins, latency). For a row
  // that does not serve every base they serve `device_base` only.
  BackendValues backend_values;
  std::int16_t device_base = kLPT1;
  // The system seams the rows open their backends through (tests); null:
  // the real system.
  const BackendSystems* systems = nullptr;
  std::string trace_path;
  std::string vcd_path;
  // The delay count the actions pass; shown in the status line and the
  // trace when it is not the usual one.
  std::int16_t delay = SPIDelay;
  // The waveform's time: measured real time, or one unit per delay pass
  // (files that depend only on what was sent; QV4183_VCD_TIME=passes).
  bool vcd_real_time = true;
  // A backend of the caller's that serves every base instead (tests, and
  // the replay of a board server's actions), and what Describe() then says
  // of the port (", test backend" after the base when empty).
  PortBackend* backend = nullptr;
  std::string backend_description;
};

// What running one action came to.
struct ActionResult {
  bool sent = false;         // false: the port could not be used and nothing was sent
  Failure fault;             // a fault the backend or a tap met (empty when none)
  bool port_failed = false;  // the port itself failed: what the action read is not the chip's
  bool all_ones = false;     // the action read something, and every bit of it as 1
};

// What the status line and stderr add when an action read only 1s.
inline constexpr const char* kAllOnesNote =
    "every bit read as 1: is a board answering? See Check Connection";

class PortSession {
 public:
  // Throws FailureError when a trace or waveform file cannot be made (with
  // the errno; neither file is emptied unless both can be made), or when no
  // backend row has the name asked for (bad input).
  explicit PortSession(const SessionOptions& options);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // Opens what serves `base`; false (with Error()) when the port cannot be
  // used. Nothing is sent to the port.
  bool Select(std::int16_t base);
  // From now on the simulated board serves every base.
  void UseSimulation();

  // Runs `action` on this session's port: every tap is told `label`, the
  // chain is bound to this thread for the action's length, and the fault
  // check follows. Sends nothing when the port cannot be used.
  ActionResult Run(const std::string& label, const std::function<void()>& action);

  bool Ready() const { return ready_; }
  bool Simulated() const { return kind_->name == kSimulatedBackend; }
  bool UsesPpdev() const { return kind_->name == kPpdevBackend && !fixed_; }
  // Why the port cannot be used ("LPT1: ..."), with the system's error
  // number behind it; empty while it can.
  const Failure& Error() const { return error_; }
  // The first fault the backend or a tap met since the session opened.
  Failure Fault() const;
  // "LPT1 0x378 on /dev/parport0", "LPT2 0x278, simulated PC (nothing attached)".
  std::string Describe() const;

  // Puts an observer in front of everything else.
  void AddObserver(Tap* observer);
  void RemoveObserver(Tap* observer);
  // The simulated board, while the simulation serves the port; else null.
  sim::SimulatedPorts* Simulation();
  std::int16_t Delay() const { return delay_; }
  // The device named to serve `base`, empty when /proc is asked.
  std::string DeviceFor(std::int16_t base) const {
    const auto at = values_.find(kPpdevDevice);
    return base == device_base_ && at != values_.end() ? at->second : std::string();
  }
  // What serves the port now, as options the programs take: the simulated
  // chip (also when chosen after the port failed), the row's values (a
  // ppdev device, an FTDI adapter with its pins), the delay count. No trace, waveform or backend.
  SessionOptions PortOptions() const;

  // Finishes the trace and waveform files; empty when every write, flush
  // and close went well, else the first failure. Later actions send nothing.
  Failure Close();

 private:
  void Rewire();
  PortBackend* Port() const { return fixed_ ? fixed_ : port_.get(); }

  const BackendKind* kind_;
  BackendValues values_;
  const BackendSystems* systems_;
  std::int16_t device_base_;
  std::int16_t delay_;
  PortBackend* fixed_;
  std::string fixed_description_;
  bool closed_ = false;
  std::int16_t base_ = kLPT1;
  bool ready_ = false;
  Failure error_;
  std::unique_ptr<PortBackend> port_;
  std::unique_ptr<VcdBackend> vcd_;
  std::unique_ptr<TraceBackend> trace_;
  ReadWatch read_watch_;
  std::vector<Tap*> observers_;
  std::vector<Tap*> taps_;  // every tap in the chain, front first
  PortBackend* head_ = nullptr;
};

}  // namespace qv
