#pragma once
// A program's bash completion, written from its option rows and, for
// qv4183ctl, the catalogue's rows: each option's value completed by its
// kind (files, device nodes, hosts, the usual values), each command's
// arguments by theirs, paths with blanks kept whole.

#include <string>
#include <vector>

#include "session/option_rows.h"

namespace qv {

// A word of the command line that is not a row: qv4183ctl's check (which
// runs alone, nothing after it) and help (which takes a command's name).
struct ExtraCommand {
  std::string name;
  enum class Takes { Nothing, Command } takes = Takes::Nothing;
};

struct CompletionSource {
  std::string program;  // "qv4183ctl"
  std::vector<OptionRow> options;
  bool commands = false;            // the catalogue's rows are its commands
  std::vector<ExtraCommand> extra;  // with `commands`
  bool file_operand = false;        // it takes one FILE (the panel)
};

// The script for bash-completion's completions folder, named after the
// program.
std::string BashCompletion(const CompletionSource& source);

}  // namespace qv
