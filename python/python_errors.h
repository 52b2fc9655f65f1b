#pragma once
// The module's exceptions: one family under qv4183.Error, each class also
// the built-in a Python programmer expects (OSError, ValueError, ...), and
// the translation of the board's C++ exceptions into them.

#include <pybind11/pybind11.h>

#include <string>

namespace qv::py {

// Defines qv4183.Error and its subclasses in `module` and translates the
// board's exceptions into them from then on.
void BindErrors(pybind11::module_& module);

// `message` in Python's words: the programs' options (--device DEV,
// --ftdi=DESC, --trace, ...) written as Board()'s keywords (device=, ...).
std::string InPythonTerms(std::string message);

}  // namespace qv::py
