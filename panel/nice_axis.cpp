#include "panel/nice_axis.h"

#include <algorithm>

namespace qv::panel {
namespace {

// The multiple of `step` at or below `v` (at or above with `up`).
long Round(long v, long step, bool up) {
  const long q = v / step, r = v % step;
  if (r == 0) return v;
  return (q + ((up ? r > 0 : r < 0) ? (up ? 1 : -1) : 0)) * step;
}

// The smallest of 1, 2, 5, 10, 20, 50, ... that covers `low`..`high` in at
// most `max_intervals` steps between multiples of it.
long RoundStep(long low, long high, int max_intervals) {
  for (long decade = 1;; decade *= 10) {
    for (const long m : {1L, 2L, 5L}) {
      const long step = m * decade;
      if ((Round(high, step, true) - Round(low, step, false)) / step <= max_intervals) return step;
    }
  }
}

}  // namespace

NiceAxis MakeNiceAxis(int low, int high, int max_intervals) {
  max_intervals = std::max(max_intervals, 2);
  long lo = std::min({low, high, 0}), hi = std::max({low, high, 0});
  if (lo == hi) lo -= 1, hi += 1;  // only zero: one step either side
  const long step = RoundStep(lo, hi, max_intervals);
  return {static_cast<int>(Round(lo, step, false)), static_cast<int>(Round(hi, step, true)),
          static_cast<int>(step)};
}

int NiceStep(int low, int high, int max_intervals) {
  max_intervals = std::max(max_intervals, 1);
  const long lo = std::min(low, high), hi = std::max(low, high);
  return static_cast<int>(RoundStep(lo, hi == lo ? lo + 1 : hi, max_intervals));
}

}  // namespace qv::panel
