/*
 * Hands one message to Python's logger as the argument of "%s", so percent signs in it stay
 * literal.
 */
#include "python/python_log.h"

namespace pb = pybind11;

namespace qv::py {

void Log(LogLevel level, const std::string& message) {
  pb::module_::import("logging").attr("getLogger")("qv4183").attr("log")(static_cast<int>(level),
                                                                         "%s", message);
}

}  // namespace qv::py
