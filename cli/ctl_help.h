#pragma once
// qv4183ctl's help: the whole of it (--help), and one command's
// (help COMMAND, COMMAND --help), both from the action catalogue.

#include <span>
#include <string>

#include "session/option_rows.h"

namespace qv::ctl {

// The options qv4183ctl takes besides the shared ones.
std::span<const OptionRow> CtlOwnOptions();

extern const char* const kUsage;

std::string Help();
// One command's help; empty when `name` names no command.
std::string CommandHelp(const std::string& name);

}  // namespace qv::ctl
