#pragma once
// The error every result of device/ carries (the SMEM file, configurations,
// chip saves, text files, typed numbers): what went wrong, ready to show a
// person and naming what was wrong and where, the system's error number
// behind it, and whether the content was at fault (a file that opened but
// does not parse) rather than the system. A result that went well leaves it
// empty; nothing here throws.

#include <string>

namespace qv {

struct Failure {
  std::string message;
  int error_number = 0;      // the errno behind `message`, 0 when none
  bool bad_content = false;  // the input opened but is not what it should be
};

}  // namespace qv
