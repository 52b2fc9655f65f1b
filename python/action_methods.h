#pragma once
// Every row of the action catalogue as a method of qv4183.Board, with its
// Python signature and docstring, and the rows themselves as qv4183.ACTIONS.

#include <pybind11/pybind11.h>

#include "python/board.h"

namespace qv::py {

void BindActions(pybind11::module_& module, pybind11::class_<Board>& board);

}  // namespace qv::py
