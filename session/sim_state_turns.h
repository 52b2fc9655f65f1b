#pragma once
// --sim-state FILE for a program that stays open (the window): the
// simulated chip is loaded from FILE before each action and saved back after
// it, the file locked meanwhile, so that qv4183ctl runs with the same FILE
// take turns with the window on one simulated board.

#include <memory>
#include <optional>
#include <string>

#include "session/port_session.h"
#include "session/sim_state_file.h"
#include "taps/tap.h"

namespace qv {

class SimStateTurns : public Tap {
 public:
  // Put in front of `session`'s port by AddObserver; `session` must outlive it.
  SimStateTurns(PortSession& session, std::string path)
      : session_(session), path_(std::move(path)) {}

  void BeginAction(const std::string& label) override;
  void EndAction() override;
  // What loading or saving the state met (sticky), else the port's own fault.
  Failure Fault() const override { return error_.Failed() ? error_ : Tap::Fault(); }

 private:
  PortSession& session_;
  std::string path_;
  std::optional<SimStateFile> held_;  // locked from the action's start to its end
  Failure error_;
};

}  // namespace qv
