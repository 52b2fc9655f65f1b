#pragma once
// The one error of every layer: what went wrong, ready to show a person and
// naming what was wrong and where, the system's error number behind it, and
// whether the input was at fault (a word that does not parse, a file that
// opened but is not what it should be) rather than the system. Results that
// can fail carry one (the SMEM file, configurations, chip saves, text files,
// typed numbers, parsed words and chains); a call that gives nothing else
// returns one, and so does a port's fault. What went well leaves it empty.
// It lives in the link, the lowest layer, so that a port's fault and the
// error of a port that cannot be opened are this type too.

#include <stdexcept>
#include <string>
#include <utility>

namespace qv {

struct Failure {
  std::string message;
  int error_number = 0;      // the errno behind `message`, 0 when none
  bool bad_content = false;  // the input is not what it should be

  bool Failed() const { return !message.empty(); }
};

// A failure of the input itself, with no system error behind it.
inline Failure BadInput(std::string message) {
  return Failure{std::move(message), 0, true};
}

// The Failure where it has to be thrown: out of a constructor (a session
// whose trace file cannot be made), a port that cannot be opened, and the
// runner that the front ends call and Python maps to its exception
// classes. what() is its message; a catch reads the same Failure a
// returned result gives.
class FailureError : public std::runtime_error {
 public:
  explicit FailureError(Failure failure)
      : std::runtime_error(failure.message), failure_(std::move(failure)) {}
  const Failure& failure() const noexcept { return failure_; }

 private:
  Failure failure_;
};

}  // namespace qv
