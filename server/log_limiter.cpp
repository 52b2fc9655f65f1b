/*
 * A token bucket that starts full: Refill adds tokens for the time passed, and a line or a note
 * let out costs one.
 */
#include "server/log_limiter.h"

#include <algorithm>

namespace qv::server {

void LogLimiter::Refill(Clock::time_point now) {
  if (started_ && now > last_) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    // With a burst of 5 and 2 a second, 1.5 seconds add 3 tokens, capped at 5.
    tokens_ = std::min<double>(burst_, tokens_ + seconds * per_second_);
  }
  // An earlier `now` leaves last_ alone, so no interval is credited twice.
  if (!started_ || now > last_) last_ = now;
  started_ = true;
}

bool LogLimiter::Allow(Clock::time_point now) {
  Refill(now);
  if (tokens_ >= 1) {
    tokens_ -= 1;
    return true;
  }
  ++dropped_;
  return false;
}

std::string LogLimiter::DroppedNote(Clock::time_point now) {
  if (dropped_ == 0) return {};
  Refill(now);
  if (tokens_ < 1) return {};
  tokens_ -= 1;
  const std::string note = std::to_string(dropped_) + " log line" + (dropped_ == 1 ? "" : "s") +
                           " about clients without the secret dropped (at most " +
                           std::to_string(per_second_) + " a second)";
  dropped_ = 0;
  return note;
}

LogLimiter::Clock::time_point LogLimiter::NoteDueAt() const {
  if (dropped_ == 0) return Clock::time_point::max();
  if (tokens_ >= 1) return last_;
  const double missing = 1 - tokens_;
  // With 0.5 tokens and 2 a second, the missing 0.5 takes 0.25 seconds from last_.
  return last_ + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(missing / per_second_));
}

}  // namespace qv::server
