/*
 * Builds the one list of rows, finds rows in it and runs them. RunAction wraps Execute in a run of
 * the session. Execute calls the row's own function or, for a row with a save part, goes through
 * SaveHere, which supplies the chip read as a callback to SaveRowFile. Success, refusal and stop
 * all come back in one ActionValues, whose outcome ExitStatus turns into a process status.
 */
#include "session/action_catalogue.h"

#include <stdexcept>

#include "device/atomic_file.h"
#include "device/chip_save.h"
#include "session/action_rows.h"

namespace qv {

std::span<const Action* const> Actions() {
  // Built on the first call and kept. The loop copies spans, not rows, so each pointer refers to a
  // topic's own array, which must live as long as the list is used.
  static const std::vector<const Action*> all = [] {
    std::vector<const Action*> rows;
    for (const auto topic : {rows::RegisterActions(), rows::CalibrationActions(),
                             rows::MemoryActions(), rows::SmemFileActions(), rows::SyncActions(),
                             rows::ConfigurationFileActions(), rows::AddedActions()}) {
      for (const Action& action : topic) rows.push_back(&action);
    }
    return rows;
  }();
  return all;
}

// Exact, case-sensitive match in list order. With a duplicate name the first row wins, so an added
// row cannot replace one from an earlier topic.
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

bool SaveRowFile(const Action& action, const std::string& path, const ActionIo& io,
                 const std::function<std::optional<std::vector<int>>()>& read,
                 ActionValues& values) {
  // The row must have a save part; Execute tests for it before coming here.
  const FileSave& save = *action.save;
  std::vector<int> numbers;
  const ChipSave saved = SaveFromChip(path, save.what, [&]() -> std::optional<std::string> {
    auto read_now = read();
    if (!read_now) return std::nullopt;
    // Kept outside the callback because the row's values are made from the same numbers after the
    // save has succeeded.
    numbers = std::move(*read_now);
    return save.text(numbers, io);
  });
  // A save that is not ok and has no message leaves values alone, which preserves what the read
  // callback stored there to explain its stop.
  if (saved.ok) {
    values = ActionValues::Of(save.values ? save.values(numbers) : std::vector<ResultValue>{});
  } else if (!saved.message.empty()) {
    values = ActionValues::Of({}, Outcome::FileError, saved.message, saved.error_number);
  }
  return saved.started;
}

namespace {

// A save row run here: its chip part on this port, then its file part.
ActionValues SaveHere(const Invocation& invocation, const ActionIo& io) {
  const Action& action = *invocation.action;
  const FileSave& save = *action.save;
  std::string path;
  for (const auto& value : invocation.args) {
    if (const auto* file = std::get_if<FileValue>(&value)) path = file->path;
  }
  ActionValues values;
  SaveRowFile(
      action, path, io,
      [&]() -> std::optional<std::vector<int>> {
        std::vector<int> numbers = save.read(save.first, save.last, io);
        // Both ends count: first 0 and last 9 ask for 10, so 4 numbers read give "after 4 of 10
        // locations". With high at 0 the row takes no range, and the count is not compared.
        const int asked = save.last - save.first + 1;
        const int done = static_cast<int>(numbers.size());
        if (save.high == 0 || done >= asked) return numbers;
        values = ActionValues::Of({}, Outcome::Stopped,
                                  "Saving " + std::string(save.what) + " to " + Quoted(path) +
                                      " was cancelled after " + std::to_string(done) + " of " +
                                      std::to_string(asked) +
                                      " locations; the file was left as it was.");
        return std::nullopt;
      },
      values);
  return values;
}

}  // namespace

ActionValues Execute(const Invocation& invocation, const ActionIo& io) {
  if (invocation.action->save) return SaveHere(invocation, io);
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

// Never gives 0, so call it only once a failure is known.
int ExitStatus(const Failure& failure) {
  return failure.bad_content ? 2 : 1;
}

}  // namespace qv
