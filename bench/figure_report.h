#pragma once
// One benchmark figure, printed with its target and whether it is met:
//   "<what>: <value><unit> (target <= <bound><unit>: met)"
// Verdict() ends a benchmark: 0 when every target was met, else 1 after a
// line naming each one missed, so that tools/bench.sh can say which. Time()
// times what a figure measures.

#include <chrono>
#include <string>

namespace qv::bench {

// Seconds that `f()` takes, on the steady clock.
template <typename F>
double Time(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Goal { AtMost, Below, AtLeast };

// Prints the figure; true when `value` meets the target.
bool Report(const std::string& what, double value, const char* unit, Goal goal, double bound);

// The exit status for main.
int Verdict(const char* benchmark);

}  // namespace qv::bench
