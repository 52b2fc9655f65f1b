#pragma once
// What the windows ran while recording, action by action, as catalogue
// invocations whose words send exactly what was sent (session/script_words.h),
// each with the window and control it came from. Window-only actions are
// kept as notes, and so is anything sent that no script line can repeat.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/action_catalogue.h"
#include "session/command_chain.h"

namespace qv {

struct RecordedAction {
  std::string source;                // "Register Map > Read All"
  std::string note;                  // "reads only", "window only", ...; may be empty
  std::vector<Invocation> commands;  // empty for a note alone
  std::int16_t base = 0;             // the port it ran on (0: none, a window-only action)
  bool replayable = true;            // false: it sent something no line repeats
  // How a row ended when it did not end well: where qv4183ctl -f stops
  // (any outcome but Done) or Python raises (a file error).
  Outcome ended = Outcome::Done;
};

class ScriptRecorder {
 public:
  // Starting again after a stop marks the gap in the script when an action
  // ran meanwhile, so no action goes missing without a word.
  void Start();
  void Stop() { Set(false); }
  bool Recording() const { return recording_; }
  void Clear();
  // The recording holds something sent since it was last saved (or cleared):
  // closing it then asks first.
  bool Unsaved() const;
  void MarkSaved() { saved_ = actions_.size(); }

  // Rows that ran as one action, with what each gave back; `note` adds to
  // the comment.
  void Ran(const std::string& source, const std::vector<Invocation>& invocations,
           const std::vector<ActionValues>& values, std::int16_t base,
           const std::string& note = {});
  // A row of a long action stopped by Cancel after `done` of its steps.
  void Stopped(const std::string& source, const Invocation& invocation, int done,
               std::int16_t base);
  // An action of a window that sends nothing (opening a window, the port menu).
  void WindowOnly(const std::string& source, const std::string& note = "window only");
  // Something sent without a row (a check of the connection): noted, not repeated.
  void SentWithoutRow(const std::string& source, const std::string& why, std::int16_t base);

  const std::vector<RecordedAction>& Actions() const { return actions_; }
  // Lines that repeat what was sent, so far.
  int CommandCount() const { return commands_; }
  // Told after every change: a new action, a clear, a start or stop.
  std::function<void()> on_change;

 private:
  void Set(bool recording);
  void Add(RecordedAction action);
  // Each invocation as rows whose words send the same and that qv4183ctl
  // takes in this place of the script; false (with why) when one has none.
  bool Say(const std::vector<Invocation>& invocations, std::vector<Invocation>& into,
           std::string& why);

  bool recording_ = false;
  std::vector<RecordedAction> actions_;
  std::size_t saved_ = 0;  // the actions a saved file holds
  int missed_ = 0;         // actions run while stopped, since the last action recorded
  int commands_ = 0;
  ChainParser script_;  // the recording's lines as qv4183ctl -f checks them
};

}  // namespace qv
