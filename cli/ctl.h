#pragma once
// qv4183ctl as a function, so tests run it in-process.

#include <ostream>
#include <string>
#include <vector>

#include "link/port_io.h"
#include "session/backend_table.h"

namespace qv::ctl {

// Exit status: 0 success, 2 usage or input error (nothing sent), 1 port or
// file error, or a difference found by a comparison; `check` gives 3 when
// no board answers. `backend`, when given, serves every port instead of
// ppdev or the simulation; `systems`, when given, are the seams the backend
// rows open their ports through (tests).
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         PortBackend* backend = nullptr, const BackendSystems* systems = nullptr);

}  // namespace qv::ctl
