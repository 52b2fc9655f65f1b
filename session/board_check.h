#pragma once
// "Check Connection" and `qv4183ctl check`: the port layer's state and
// whether a board answers, one paragraph a finding, each with its fix.

#include <string>
#include <vector>

#include "backends/port_survey.h"
#include "session/port_session.h"

namespace qv {

struct CheckReport {
  enum class Verdict { Answers, NoBoard, PortError };
  Verdict verdict = Verdict::PortError;
  std::vector<std::string> findings;
};

// Surveys the port, and when the session can use it, probes the board as
// one action labelled "Check Connection".
CheckReport CheckConnection(PortSession& session, std::int16_t base, const PortSurvey& survey);

}  // namespace qv
