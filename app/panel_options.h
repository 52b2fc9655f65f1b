#pragma once
// The panel's command line, parsed before the toolkit starts, so that a
// wrong option is a usage error even where no display can be opened. The
// toolkit's own options (-platform, -display, -style, ...) are let through
// for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote_options.h"
#include "session/option_rows.h"
#include "session/port_session.h"
#include "session/program_options.h"

namespace qv::app {

struct PanelOptions {
  ProgramOptions program;           // the options both programs share
  RemoteChoice remote;              // --remote HOST[:PORT], --secret-file FILE
  std::int16_t port = kLPT1;        // --lpt1 (the default) or --lpt2
  std::string sim_state;            // --sim-state FILE
  std::optional<std::string> file;  // a configuration or SMEM file to open
  bool help = false, version = false;
};

// Empty when `args` (without the program name) are usable, else what is wrong.
std::string ParsePanelOptions(const std::vector<std::string>& args, PanelOptions& options);

std::string PanelHelp();

// The options the panel takes: the shared ones, its --remote saying what the
// window does on a server's board.
std::vector<OptionRow> PanelOptionRows();

}  // namespace qv::app
