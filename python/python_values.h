#pragma once
// Python values as the methods and Board() take them, checked as Python's
// own functions check theirs: a wrong type is a TypeError, an int of any
// size beyond the range a ValueError, a path a str, bytes or os.PathLike
// without a NUL (ValueError).

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace qv::py {

// `what` names the argument in messages ("reg_read(): address").
long long IntValue(std::string_view what, const pybind11::handle& value, long long low,
                   long long high);
bool BoolValue(std::string_view what, const pybind11::handle& value);
std::string PathValue(std::string_view what, const pybind11::handle& value);

}  // namespace qv::py
