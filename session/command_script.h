#pragma once
// Command scripts (qv4183ctl -f FILE): one command a line, '#' comments,
// blank lines allowed; a word with blanks in it goes in double quotes. The
// whole script is checked before anything is sent, and an error names the
// line.

#include <optional>
#include <string>
#include <vector>

#include "session/command_chain.h"

namespace qv {

// `path` "-" is standard input.
ParsedChain ParseScript(const std::string& path);
// A script's text; `name` is what messages call it. `from_standard_input`:
// the script was read from standard input, so no command may read it.
ParsedChain ParseScriptText(const std::string& content, const std::string& name,
                            bool from_standard_input = false);
// One script line that gives back `words`; nullopt when a word cannot be
// written in a script (it holds a double quote or a line break).
std::optional<std::string> ScriptLine(const std::vector<std::string>& words);

}  // namespace qv
