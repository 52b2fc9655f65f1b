/*
 * Records what ran as entries of replayable command lines plus a note. Ran and Stopped turn
 * invocations into lines through Say, which has the command-line parser accept each one first;
 * WindowOnly and SentWithoutRow add entries without lines. Entries pass through Add, which drops
 * them while recording is off. Actions on a port that are dropped are counted in `missed_`, and
 * Start reports that gap in the script.
 */
#include "session/script_recorder.h"

#include <algorithm>

#include "session/script_words.h"

namespace qv {
namespace {

// An empty list does not count as reads only; none_of alone would say true for it.
bool ReadsOnly(const std::vector<Invocation>& invocations) {
  return !invocations.empty() &&
         std::none_of(invocations.begin(), invocations.end(),
                      [](const Invocation& i) { return i.action->changes_chip; });
}

}  // namespace

// On false, `into` may already hold the lines accepted before the refused one, so callers must
// clear it.
bool ScriptRecorder::Say(const std::vector<Invocation>& invocations, std::vector<Invocation>& into,
                         std::string& why) {
  for (const auto& invocation : invocations) {
    const auto said = InRange(invocation);
    if (said.empty()) {
      why = "a value it sent has no command-line form";
      return false;
    }
    for (const auto& one : said) {
      // A line qv4183ctl refuses would stop the whole script before it
      // starts (the window, for one, loads an SMEM file without values).
      ParsedChain checked;
      if (!script_.Parse(*CanonicalWords(one), 0, checked)) {
        why = "qv4183ctl refuses its line: " + checked.failure.message;
        return false;
      }
      into.push_back(one);
    }
  }
  return true;
}

void ScriptRecorder::Set(bool recording) {
  recording_ = recording;
  if (on_change) on_change();
}

void ScriptRecorder::Start() {
  // The flag is set before Add, which would otherwise drop the gap entry. With no earlier entries
  // there is no gap to mark, and the count is just reset.
  if (!recording_ && missed_ > 0 && !actions_.empty()) {
    // Not replayable: what ran meanwhile is not in the script.
    recording_ = true;
    Add({"Record Script",
         "not repeated: " + std::to_string(missed_) +
             " action(s) ran while the recording was stopped and are not in this script",
         {},
         0,
         false});
  }
  missed_ = 0;
  Set(true);
}

// Looks only at entries from `saved_` on: with 3 saved of 5, the last two. The min keeps the
// iterator inside the list. Entries with base 0 sent nothing to a port and do not count as
// unsaved.
bool ScriptRecorder::Unsaved() const {
  return std::any_of(
      actions_.begin() + static_cast<std::ptrdiff_t>(std::min(saved_, actions_.size())),
      actions_.end(), [](const RecordedAction& a) { return a.base != 0; });
}

void ScriptRecorder::Clear() {
  actions_.clear();
  saved_ = 0;
  missed_ = 0;
  commands_ = 0;
  script_ = ChainParser();
  if (on_change) on_change();
}

void ScriptRecorder::Add(RecordedAction action) {
  if (!recording_) {
    if (action.base != 0) ++missed_;  // a window opened meanwhile is no gap
    return;
  }
  commands_ += static_cast<int>(action.commands.size());
  actions_.push_back(std::move(action));
  if (on_change) on_change();
}

void ScriptRecorder::Ran(const std::string& source, const std::vector<Invocation>& invocations,
                         const std::vector<ActionValues>& values, std::int16_t base,
                         const std::string& note) {
  // Returning before Say keeps lines that are not recorded away from `script_`, the parser kept
  // until Clear.
  if (!recording_) {
    ++missed_;
    return;
  }
  RecordedAction action{source, note, {}, base, true};
  auto add_note = [&action](const std::string& more) {
    action.note += (action.note.empty() ? "" : "; ") + more;
  };
  if (ReadsOnly(invocations)) add_note("reads only");
  // One refused line drops all of the action's lines, so a replay never repeats just part of it.
  if (std::string why; !Say(invocations, action.commands, why)) {
    action.commands.clear();
    action.replayable = false;
    add_note("not repeated: " + why);
  }
  // Only the first outcome other than Done is noted; one without a message is reported as
  // differences found.
  for (const auto& v : values) {
    if (v.outcome == Outcome::Done) continue;
    action.ended = v.outcome;
    add_note(v.message.empty() ? std::string("it found differences") : "it ended: " + v.message);
    break;
  }
  Add(std::move(action));
}

void ScriptRecorder::Stopped(const std::string& source, const Invocation& invocation, int done,
                             std::int16_t base) {
  if (!recording_) {
    ++missed_;
    return;
  }
  const auto sent = SentBeforeStop(invocation, done);
  RecordedAction action{source, "", {}, base, true};
  // This reason stands when SentBeforeStop gives nothing; Say replaces it when a line is refused.
  std::string why = "what it sent has no command-line form";
  if (!sent || !Say(*sent, action.commands, why)) {
    action.commands.clear();
    action.replayable = false;
    action.note = "cancelled part way; not repeated: " + why;
  } else {
    action.note = "cancelled after " + std::to_string(done) +
                  " step(s); the lines below are what it sent" +
                  (ReadsOnly(action.commands) ? ", reads only" : "");
  }
  Add(std::move(action));
}

// Base 0 marks an entry that used no port: Add does not count it as missed, nor Unsaved as
// unsaved.
void ScriptRecorder::WindowOnly(const std::string& source, const std::string& note) {
  Add({source, note, {}, 0, true});
}

// Keeps the real base, so the entry counts as unsaved, or as missed while stopped, though it has
// no lines.
void ScriptRecorder::SentWithoutRow(const std::string& source, const std::string& why,
                                    std::int16_t base) {
  Add({source, "not repeated: " + why, {}, base, false});
}

}  // namespace qv
