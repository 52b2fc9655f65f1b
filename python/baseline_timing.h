#pragma once
// qv4183._time_session_action(calls): the C++ yardstick of the module's own
// cost, timed in the calling process so that a benchmark can alternate it
// with the Python calls it stands under (bench/python_figures.py).

#include <pybind11/pybind11.h>

namespace qv::py {

void BindBaselineTiming(pybind11::module_& module);

}  // namespace qv::py
