#pragma once
// One benchmark figure, printed with its target and whether it is met:
//   "<what>: <value><unit> (target <= <bound><unit>: met)"
// Verdict() ends a benchmark: 0 when every target was met, else 1 after a
// line naming each one missed, so that tools/bench.sh can say which. Time()
// times what a figure measures; Spread holds a figure's runs.

#include <chrono>
#include <string>
#include <vector>

namespace qv::bench {

// Seconds that `f()` takes, on the steady clock.
template <typename F>
double Time(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where a median of runs is known to lie: between two of the runs in
// order (the low-th and high-th smallest), with the chance that it does.
struct MedianRange {
  double low, high, coverage;
};

// One figure's runs, printed as their min, median and max.
struct Spread {
  std::vector<double> runs;
  double Min() const;
  double Median() const;  // the upper one of an even count
  double Max() const;
  // The narrowest pair of runs, symmetric about the middle, that holds the
  // true median at least 95 % of the time (or min and max, with their own
  // chance, when there are too few runs for that).
  MedianRange MedianBounds() const;
  // "min 1.250 / median 1.300 / max 1.420", each run times `scale` with
  // `decimals` places, `unit` after each number.
  std::string Text(const char* unit = "", int decimals = 3, double scale = 1) const;
};

enum class Goal { AtMost, Below, AtLeast };

// Prints the figure; true when `value` meets the target.
bool Report(const std::string& what, double value, const char* unit, Goal goal, double bound);

// The exit status for main.
int Verdict(const char* benchmark);

}  // namespace qv::bench
