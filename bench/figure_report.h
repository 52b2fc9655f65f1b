#pragma once
// One benchmark figure, printed with its target and whether it is met:
//   "<what>: <value><unit> (target <= <bound><unit>: met)"
// Verdict() ends a benchmark: 0 when every target was met, else 1 after a
// line naming each one missed, so that tools/bench.sh can say which.

#include <string>

namespace qv::bench {

enum class Goal { AtMost, Below, AtLeast };

// Prints the figure; true when `value` meets the target.
bool Report(const std::string& what, double value, const char* unit, Goal goal, double bound);

// The exit status for main.
int Verdict(const char* benchmark);

}  // namespace qv::bench
