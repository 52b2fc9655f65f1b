#pragma once
// Why a port could not be opened, with the fix, ready to show a person, and
// the system's error number where there is one. Every backend throws it.

#include <string>

#include "link/failure.h"

namespace qv {

class PortError : public FailureError {
 public:
  PortError(const std::string& message, int error_number)
      : FailureError(Failure{message, error_number}) {}
};

}  // namespace qv
