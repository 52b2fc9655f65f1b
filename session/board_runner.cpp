#include "session/board_runner.h"

#include "backends/port_survey.h"

namespace qv {

ActionRun BoardRunner::Run(const Invocation& invocation, const ActionIo& io,
                           const std::string& label) {
  RunnerRun run = RunAll(label, {invocation}, io);
  ActionRun one;
  one.run = run.run;
  if (!run.values.empty()) one.values = std::move(run.values.front());
  return one;
}

RunnerRun LocalRunner::RunAll(const std::string& label, const std::vector<Invocation>& invocations,
                              const ActionIo& io, const std::function<bool(std::size_t)>& before) {
  RunnerRun result;
  const std::string shown =
      label.empty() && !invocations.empty() ? std::string(invocations[0].action->name) : label;
  // One action of the session: the rows share its label, its taps and its
  // fault check, as one click of the window always has.
  result.run = session_.Run(shown, [&] {
    for (std::size_t i = 0; i < invocations.size(); ++i) {
      if (before && !before(i)) break;
      result.values.push_back(Execute(invocations[i], io));
    }
  });
  return result;
}

ActionResult LocalRunner::RunOwn(const std::string& label, const std::function<void()>& action) {
  return session_.Run(label, action);
}

CheckReport LocalRunner::Check(std::int16_t base) {
  const PortSurvey survey = SurveyPort(static_cast<std::uint16_t>(base), session_.DeviceFor(base));
  return CheckConnection(session_, base, survey);
}

}  // namespace qv
