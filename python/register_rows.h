#pragma once
// qv4183.REGISTERS: the register table as Python data, from which the
// pymeasure instrument (qv4183.pymeasure) makes its properties.

#include <pybind11/pybind11.h>

namespace qv::py {

void BindRegisters(pybind11::module_& module);

}  // namespace qv::py
