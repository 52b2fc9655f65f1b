#include "panel/progress_pace.h"

namespace qv::panel {

ProgressPace::Turn ProgressPace::At(std::int64_t elapsed_ms) {
  Turn turn;
  const std::int64_t step_ms = elapsed_ms - last_step_;
  last_step_ = elapsed_ms;
  if (elapsed_ms - last_events_ + step_ms < kInputMs) return turn;
  last_events_ = elapsed_ms;
  turn.events = true;
  if (!shown_) {
    if (elapsed_ms < kShowAfterMs) return turn;
    shown_ = turn.show = true;
  } else if (moved_ && elapsed_ms - last_move_ < kMoveMs) {
    return turn;
  }
  turn.move = moved_ = true;
  last_move_ = elapsed_ms;
  return turn;
}

bool ProgressPace::ShowNow() {
  if (shown_) return false;
  shown_ = true;
  return true;
}

}  // namespace qv::panel
