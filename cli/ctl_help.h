#pragma once
// qv4183ctl's help: the whole of it (--help), and one command's
// (help COMMAND, COMMAND --help), both from the action catalogue.

#include <span>
#include <string>

#include "session/completion_script.h"
#include "session/option_rows.h"

namespace qv::ctl {

// The options qv4183ctl takes besides the shared ones.
std::span<const OptionRow> CtlOwnOptions();

extern const char* const kUsage;

// What qv4183ctl's bash completion is written from: its options, the rows,
// check and help.
CompletionSource Completion();

std::string Help();
// qv4183ctl(1)'s OPTIONS and COMMANDS entries, in troff.
std::string ManualOptions();
std::string ManualCommands();
// JSON OUTPUT's entries: each member a row's --json object has, with the
// rows that give it and its form.
std::string ManualJsonMembers();
// One command's help; empty when `name` names no command.
std::string CommandHelp(const std::string& name);

}  // namespace qv::ctl
