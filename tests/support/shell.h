#pragma once
// Runs a shell command line (bash) for tests of the programs as a user
// runs them: its status and what it printed on standard output.

#include <string>

namespace qv::test {

struct ShellRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
};

ShellRun RunShell(const std::string& command);

}  // namespace qv::test
