#pragma once
// qv4183ctl -f FILE: one command a line, '#' comments, blank lines allowed;
// a word with blanks in it goes in double quotes. The whole script is
// checked before anything is sent, and an error names the line.

#include <string>

#include "cli/ctl_commands.h"

namespace qv::ctl {

// `path` "-" is standard input.
Parsed ParseScript(const std::string& path);

}  // namespace qv::ctl
