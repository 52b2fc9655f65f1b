#include "session/sim_state_turns.h"

namespace qv {

void SimStateTurns::BeginAction(const std::string&) {
  held_.emplace(path_);
  if (held_->Error().Failed()) {
    if (!error_.Failed()) error_ = held_->Error();
    held_.reset();
    return;
  }
  if (held_->Loaded() && session_.Simulation())
    session_.Simulation()->Chip().Restore(*held_->Loaded());
}

void SimStateTurns::EndAction() {
  if (!held_) return;
  if (session_.Simulation() && !held_->Save(session_.Simulation()->Chip().State()) &&
      !error_.Failed()) {
    error_ = held_->Error();
  }
  held_.reset();  // lets go of the lock
}

}  // namespace qv
