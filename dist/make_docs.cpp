// Writes what is generated from the rows at build time: each program's bash
// completion, into the folder given.
//   qv4183-make-docs completions DIR

#include <fstream>
#include <iostream>
#include <string>

#include "cli/ctl_help.h"
#include "server/server_options.h"
#include "session/completion_script.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (out) return true;
  std::cerr << "qv4183-make-docs: cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv;
  if (argc != 3 || std::string(argv[1]) != "completions") {
    std::cerr << "usage: qv4183-make-docs completions DIR\n";
    return 2;
  }
  const std::string dir = argv[2];
  CompletionSource ctl = ctl::Completion();
  CompletionSource panel{"qv4183-panel", ProgramOptionRows(kPanelProgram), false, {}, true};
  CompletionSource server{"qv4183-server",
                          ProgramOptionRows(kServerProgram, server::ServerOwnOptions()),
                          false,
                          {},
                          false};
  bool ok = true;
  for (const auto* source : {&ctl, &panel, &server}) {
    ok = Write(dir + "/" + source->program, BashCompletion(*source)) && ok;
  }
  return ok ? 0 : 1;
}
