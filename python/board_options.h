#pragma once
// Board()'s keyword arguments: port, trace, vcd and delay, and every
// backend row's options by their keywords (simulate=, device=, ftdi=, ...).

#include <pybind11/pybind11.h>

#include <string>

#include "python/board.h"

namespace qv::py {

// Throws TypeError for a keyword no row knows or a value of the wrong kind.
BoardOptions BoardOptionsFrom(const pybind11::kwargs& keywords);
// `doc` with BACKEND replaced by the backend keywords and their defaults,
// and BACKEND_HELP by a line of help for each.
std::string WithBackendKeywords(std::string doc);
// The Python source of Board.__init__, keyword-only with their defaults, so
// that inspect.signature() and the type checkers see them; it hands them
// to `_init`, the constructor made in C++.
std::string InitSource();

}  // namespace qv::py
