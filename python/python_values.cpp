#include "python/python_values.h"

#include <stdexcept>

#include "session/action_catalogue.h"

namespace pb = pybind11;

namespace qv::py {
namespace {

std::string TypeName(const pb::handle& value) {
  return pb::str(pb::type::handle_of(value).attr("__name__"));
}

}  // namespace

long long IntValue(std::string_view what, const pb::handle& value, long long low, long long high) {
  // An int, or what stands for one (__index__); never a float or a str.
  if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw pb::type_error(std::string(what) + " must be an int, not " + TypeName(value));
  }
  const auto index = pb::reinterpret_steal<pb::object>(PyNumber_Index(value.ptr()));
  if (!index) throw pb::error_already_set();
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred()) throw pb::error_already_set();
  if (overflow != 0 || n < low || n > high) {
    throw std::invalid_argument(std::string(what) + " " + std::string(pb::str(index)) +
                                " is outside " + std::to_string(low) + ".." + std::to_string(high));
  }
  return n;
}

bool BoolValue(std::string_view what, const pb::handle& value) {
  // True or False only: 2, None or "on" are more likely a slip than a wish.
  if (!PyBool_Check(value.ptr())) {
    throw pb::type_error(std::string(what) + " must be True or False, not " + TypeName(value));
  }
  return value.ptr() == Py_True;
}

std::string PathValue(std::string_view what, const pb::handle& value) {
  const auto path = pb::reinterpret_steal<pb::object>(PyOS_FSPath(value.ptr()));
  if (!path) {
    PyErr_Clear();
    throw pb::type_error(std::string(what) + " must be a str, bytes or os.PathLike, not " +
                         TypeName(value));
  }
  std::string text;
  if (PyUnicode_Check(path.ptr())) {
    // The file system's encoding, as open() uses it (undecodable bytes
    // come back as they were).
    const auto bytes = pb::reinterpret_steal<pb::object>(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!bytes) throw pb::error_already_set();
    text = std::string(PyBytes_AS_STRING(bytes.ptr()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
  } else {
    text = std::string(PyBytes_AS_STRING(path.ptr()),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(path.ptr())));
  }
  if (const Failure problem = FileNameProblem(text); problem.Failed())
    throw std::invalid_argument(std::string(what) + ": " + problem.message);
  return text;
}

}  // namespace qv::py
