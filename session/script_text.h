#pragma once
// A recording as a script that runs as it is: for qv4183ctl -f (its port
// options on the first line, after "#!/usr/bin/env -S qv4183ctl"), or for
// Python with qv4183.Board (its port options as the Board's arguments).
// Each action is a comment line naming the window and control, then its
// command lines; notes are comments.

#include <cstdint>
#include <string>
#include <vector>

#include "session/port_session.h"
#include "session/script_recorder.h"

namespace qv {

enum class ScriptForm { Ctl, Python };

// A word as a POSIX shell reads it back: plain, or in single quotes (the
// "or run" comment's command line).
std::string ShellWord(const std::string& word);

// What the top of a script says: who recorded it, on which port, and how
// that port is served (PortSession::PortOptions()).
struct ScriptHeader {
  std::string program;  // "qv4183-panel 1.0.0"
  std::string port;     // "LPT1 0x378, simulated QV4183"
  SessionOptions options;
  std::int16_t base = kLPT1;  // used when no recorded action ran on a port
  // A board server's board ("bench-pc:5025"), and the file its secret is in:
  // then these are the options, as the server's own choose its port.
  std::string remote, secret_file;
};

// The base the script runs on: that of the first action that ran on a port.
std::int16_t ScriptBase(const std::vector<RecordedAction>& actions, std::int16_t otherwise);

std::string ScriptText(ScriptForm form, const std::vector<RecordedAction>& actions,
                       const ScriptHeader& header);
// Its parts, for a view that grows line by line: the lines before the
// first action, and one action's lines, for a script that runs on `base`.
std::string ScriptHead(ScriptForm form, const ScriptHeader& header, std::int16_t base);
std::string ActionText(ScriptForm form, const RecordedAction& action, std::int16_t base);
std::vector<std::string> ActionGaps(ScriptForm form, const RecordedAction& action,
                                    std::int16_t base);
// What the script in `form` would not repeat as it was sent: actions that
// no line repeats, lines a script cannot hold, actions on another port.
// Empty when running it sends exactly what the recording sent.
std::vector<std::string> ScriptGaps(ScriptForm form, const std::vector<RecordedAction>& actions,
                                    std::int16_t base);

// The first line of a qv4183ctl script: "#!/usr/bin/env -S qv4183ctl --simulate -f".
std::string ShebangLine(const std::vector<std::string>& options);
// One Python statement that runs `invocation` on `board` ("board.reg_read(0x1F)").
std::string PythonCall(const Invocation& invocation, const std::string& board = "board");
// A Python string literal for `text` (UTF-8 kept, control characters escaped).
std::string PythonString(const std::string& text);

}  // namespace qv
