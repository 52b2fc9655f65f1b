#pragma once
// Axis ranges a reader takes in at a glance: ticks at round steps (1, 2 or 5
// times a power of ten), zero among them, the data inside.

namespace qv::panel {

struct NiceAxis {
  int low, high;  // the range, both multiples of `step`
  int step;       // at least 1: the data are whole numbers
};

// The range from `low` to `high` (in any order), widened to hold 0, split
// into at most `max_intervals` steps. A range with no width gets one step
// either side of its value.
NiceAxis MakeNiceAxis(int low, int high, int max_intervals = 8);
// The round step for ticks over `low`..`high` that leaves both ends as
// they are (an axis of locations, which need not include 0).
int NiceStep(int low, int high, int max_intervals = 8);

}  // namespace qv::panel
