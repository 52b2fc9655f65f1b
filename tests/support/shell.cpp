#include "support/shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "session/script_text.h"

namespace qv::test {

ShellRun RunShell(const std::string& command) {
  ShellRun run;
  std::FILE* pipe = ::popen(("exec bash -c " + ShellWord(command)).c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    run.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status)     ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : -1;
  return run;
}

}  // namespace qv::test
