#pragma once
// --sim-state FILE: the simulated chip's state kept in a file between runs.
// The file is locked (through FILE.lock) from the load to the save, so two
// runs at once take turns; the save replaces the file atomically.

#include <optional>
#include <string>

#include "sim/simulated_qv4183.h"

namespace qv {

class SimStateFile {
 public:
  // Locks, then loads the state when the file exists. Check Error().
  explicit SimStateFile(std::string path);
  ~SimStateFile();
  SimStateFile(const SimStateFile&) = delete;
  SimStateFile& operator=(const SimStateFile&) = delete;

  const std::string& Error() const { return error_; }
  // The state loaded; nullopt for a file that did not exist yet.
  const std::optional<sim::ChipState>& Loaded() const { return loaded_; }
  // Saves `state`; false with Error() set.
  bool Save(const sim::ChipState& state);

 private:
  std::string path_;
  int lock_fd_ = -1;
  std::optional<sim::ChipState> loaded_;
  std::string error_;
};

}  // namespace qv
