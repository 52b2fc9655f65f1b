#pragma once
// The commands of qv4183ctl, parsed whole before the port is touched. Each
// one calls the same device function as the panel action it is named after.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qv::ctl {

// Where a command runs and reports.
struct CommandIo {
  std::int16_t base;
  std::ostream& out;
  std::ostream& err;
  std::string port;     // the session's description, for file headers
  std::string program;  // "qv4183ctl 1.0.0"
};

// What a command's run reports: 0 done, 1 a port or file error (or, for a
// check, a difference found), 2 bad input.
using Run = std::function<int(const CommandIo& io)>;

struct Command {
  std::string name;
  Run run;
};

struct Parsed {
  std::vector<Command> commands;
  std::string error;  // empty when every command parsed
};

// Parses words from `first` on into commands.
Parsed ParseCommands(const std::vector<std::string>& words, std::size_t first);

// One line per command for --help.
std::string CommandHelp();

}  // namespace qv::ctl
