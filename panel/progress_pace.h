#pragma once
// When a long action, which runs on the window's own thread between its
// port operations, lets the event loop turn and when it moves its bar.
//
// A turn that paints the status bar costs a few hundred microseconds once
// the delays have left the caches cold (a millisecond in an X server); a
// turn that only takes input costs a tenth of that. So the loop turns at
// the last step before input would wait longer than 20 ms, the bar moves
// ten times a second, and an action that ends within a quarter of a second
// shows no bar at all: it would only flash.

#include <cstdint>

namespace qv::panel {

class ProgressPace {
 public:
  // No window waits longer than 20 ms for its input: the loop turns 2 ms
  // sooner, as the clock reads whole milliseconds and a turn takes time too.
  static constexpr std::int64_t kInputMs = 18;
  static constexpr std::int64_t kShowAfterMs = 250;  // the bar and Cancel appear then
  static constexpr std::int64_t kMoveMs = 100;       // and move this often

  struct Turn {
    bool events = false;  // let the event loop turn
    bool show = false;    // show the bar and Cancel (once)
    bool move = false;    // set the bar and the status line to the step
  };

  // What to do at a step `elapsed_ms` after the action began; steps come in
  // order of time, and the next is taken to be as far off as this one was
  // from the last.
  Turn At(std::int64_t elapsed_ms);

  // Shows the bar before its time (a click was refused: the user now waits
  // on the action); the next turn moves it. False when it was shown already.
  bool ShowNow();

 private:
  bool shown_ = false;
  bool moved_ = false;
  std::int64_t last_events_ = 0;
  std::int64_t last_step_ = 0;
  std::int64_t last_move_ = 0;
};

}  // namespace qv::panel
