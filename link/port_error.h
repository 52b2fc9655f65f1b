#pragma once
// Why a port could not be opened, with the fix, ready to show a person, and
// the system's error number where there is one. Every backend throws it.

#include <stdexcept>
#include <string>

namespace qv {

class PortError : public std::runtime_error {
 public:
  PortError(const std::string& message, int error_number)
      : std::runtime_error(message), error_number_(error_number) {}
  int ErrorNumber() const { return error_number_; }

 private:
  int error_number_;
};

}  // namespace qv
