#pragma once
// Keeps a flood of strangers from flooding the log: at most `burst` lines
// at once and `per_second` after that (a token bucket); the lines held back
// are counted and said in one line once the flood eases. Times come from the
// caller.

#include <chrono>
#include <cstdint>
#include <string>

namespace qv::server {

class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  LogLimiter(int burst, int per_second) : burst_(burst), per_second_(per_second), tokens_(burst) {}
  // Whether a line may go out at `now`; counts it as dropped when not.
  bool Allow(Clock::time_point now);
  // The line saying how many were dropped, once one may go out; else empty.
  // Ask before each line, so the note comes ahead of what follows it.
  std::string DroppedNote(Clock::time_point now);
  // When DroppedNote will have something to say; Clock::time_point::max() when never.
  Clock::time_point NoteDueAt() const;

 private:
  void Refill(Clock::time_point now);
  int burst_, per_second_;
  double tokens_;
  bool started_ = false;
  Clock::time_point last_;
  std::uint64_t dropped_ = 0;
};

}  // namespace qv::server
