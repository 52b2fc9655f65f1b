// Writes what is generated from the rows at build time: each program's bash
// completion, and the man pages whose option and command sections come from
// the option rows and the catalogue (a page's NAME.1.in holds the rest, with
// @OPTIONS@, @COMMANDS@ and @JSON@ lines where those go).
//   qv4183-make-docs completions DIR
//   qv4183-make-docs manuals SOURCE_DIR DIR

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/ctl_help.h"
#include "server/catalogue_commands.h"
#include "server/server_options.h"
#include "session/completion_script.h"
#ifdef QV_WITH_PANEL
#include "app/panel_options.h"
#endif

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (out) return true;
  std::cerr << "qv4183-make-docs: cannot write " << path << "\n";
  return false;
}

// The page's template with its marker lines replaced; a page without
// commands has no @COMMANDS@ line.
bool WritePage(const std::string& source, const std::string& target, const std::string& options,
               const std::string& commands, const std::string& json = {}) {
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << "qv4183-make-docs: cannot read " << source << "\n";
    return false;
  }
  std::string page;
  int markers = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "@OPTIONS@" || line == "@COMMANDS@" || line == "@JSON@") {
      page += line == "@OPTIONS@" ? options : line == "@COMMANDS@" ? commands : json;
      ++markers;
    } else {
      page += line + "\n";
    }
  }
  if (markers != 1 + !commands.empty() + !json.empty()) {
    std::cerr << "qv4183-make-docs: " << source << " needs one @OPTIONS@ line"
              << (commands.empty() ? "" : ", one @COMMANDS@ line")
              << (json.empty() ? "" : ", one @JSON@ line") << "\n";
    return false;
  }
  return Write(target, page);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "manuals" && argc == 4) {
    const std::string from = std::string(argv[2]) + "/", to = std::string(argv[3]) + "/";
    const bool ctl = WritePage(from + "qv4183ctl.1.in", to + "qv4183ctl.1", ctl::ManualOptions(),
                               ctl::ManualCommands(), ctl::ManualJsonMembers());
    const bool server =
        WritePage(from + "qv4183-server.1.in", to + "qv4183-server.1",
                  OptionsManual(ProgramOptionRows(kServerProgram, server::ServerOwnOptions())),
                  server::CommandsManual());
#ifdef QV_WITH_PANEL
    const bool panel = WritePage(from + "qv4183-panel.1.in", to + "qv4183-panel.1",
                                 OptionsManual(app::PanelOptionRows()), {});
#else
    const bool panel = true;  // built without the panel: no page for it
#endif
    return ctl && server && panel ? 0 : 1;
  }
  if (mode != "completions" || argc != 3) {
    std::cerr << "usage: qv4183-make-docs completions DIR\n"
                 "       qv4183-make-docs manuals SOURCE_DIR DIR\n";
    return 2;
  }
  const std::string dir = argv[2];
  CompletionSource ctl = ctl::Completion();
#ifdef QV_WITH_PANEL
  CompletionSource panel{"qv4183-panel", app::PanelOptionRows(), false, {}, true};
#else
  CompletionSource panel{"qv4183-panel", ProgramOptionRows(kPanelProgram), false, {}, true};
#endif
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
