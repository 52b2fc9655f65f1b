#include "session/action_catalogue.h"

#include <stdexcept>

#include "session/action_rows.h"

namespace qv {

std::span<const Action* const> Actions() {
  static const std::vector<const Action*> all = [] {
    std::vector<const Action*> rows;
    for (const auto topic :
         {rows::RegisterActions(), rows::CalibrationActions(), rows::MemoryActions(),
          rows::SmemFileActions(), rows::SyncActions(), rows::ConfigurationFileActions()}) {
      for (const Action& action : topic) rows.push_back(&action);
    }
    return rows;
  }();
  return all;
}

const Action* FindAction(std::string_view name) {
  for (const Action* action : Actions()) {
    if (action->name == name) return action;
  }
  return nullptr;
}

const Action& ActionNamed(std::string_view name) {
  const Action* action = FindAction(name);
  if (!action) throw std::out_of_range("no action named " + std::string(name));
  return *action;
}

bool ReadsFile(const Action& action) {
  for (const auto& argument : action.arguments) {
    if (argument.kind == ArgKind::FileToRead) return true;
  }
  return false;
}

bool WritesFile(const Action& action) {
  for (const auto& argument : action.arguments) {
    if (argument.kind == ArgKind::FileToWrite) return true;
  }
  return false;
}

std::string PythonName(std::string_view name) {
  std::string python(name);
  for (char& c : python) c = c == '-' ? '_' : c;
  return python;
}

std::string Usage(const Action& action) {
  std::string usage(action.name);
  for (const auto& argument : action.arguments) usage += " " + std::string(argument.usage);
  return usage;
}

ActionValues Execute(const Invocation& invocation, const ActionIo& io) {
  return invocation.action->execute(invocation.args, io);
}

ActionRun RunAction(PortSession& session, const Invocation& invocation, const ActionIo& io) {
  ActionRun result;
  result.run = session.Run(std::string(invocation.action->name),
                           [&] { result.values = Execute(invocation, io); });
  return result;
}

int ExitStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return 0;
    case Outcome::BadFile: return 2;
    case Outcome::Differs:
    case Outcome::NothingRead:
    case Outcome::FileError:
    case Outcome::Stopped: return 1;
  }
  return 1;
}

}  // namespace qv
