#pragma once
// --sim-state FILE: the simulated chip's state kept in a file between runs.
// The file is locked (through FILE.lock beside the file that links lead
// to, so every name of it takes turns) from the load to the save; the save
// replaces the file atomically. A run that finds the lock taken waits for
// it, says once which process holds it, and gives up when that one process
// has kept it for kSimStateLockWait.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "link/failure.h"
#include "sim/simulated_qv4183.h"

namespace qv {

inline constexpr std::chrono::seconds kSimStateLockWait{60};

// The clock a waiting run reads and how it lets time pass between two
// tries: the steady clock and a sleep unless a test gives its own.
struct LockWaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

class SimStateFile {
 public:
  // Told what the run waits for, once for each process that holds the lock.
  using Notice = std::function<void(const std::string&)>;

  // Locks, then loads the state when the file exists. Check Error().
  explicit SimStateFile(std::string path, const Notice& notice = nullptr,
                        std::chrono::milliseconds wait = kSimStateLockWait,
                        LockWaitClock clock = {});
  ~SimStateFile();
  SimStateFile(const SimStateFile&) = delete;
  SimStateFile& operator=(const SimStateFile&) = delete;

  // Why the state could not be locked, loaded or saved; empty while all went well.
  const Failure& Error() const { return error_; }
  // The state loaded; nullopt for a file that did not exist yet.
  const std::optional<sim::ChipState>& Loaded() const { return loaded_; }
  // Saves `state`; false with Error() set.
  bool Save(const sim::ChipState& state);

 private:
  bool Lock(const std::string& lock, const Notice& notice, std::chrono::milliseconds wait,
            const LockWaitClock& clock);

  std::string path_;
  int lock_fd_ = -1;
  std::optional<sim::ChipState> loaded_;
  Failure error_;
};

}  // namespace qv
