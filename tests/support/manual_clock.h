#pragma once
// A steady clock that moves only when the test moves it, for code that
// takes its clock as a function: what it times then depends on the test's
// steps, never on how fast the machine runs them. Copies share one time.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace qv::test {

class ManualClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> Function() const {
    return [now = now_] { return TimePoint(std::chrono::nanoseconds(now->load())); };
  }
  void Advance(std::chrono::nanoseconds by) { *now_ += by.count(); }

 private:
  // Far from zero, so that "now - a limit" never reaches before the epoch.
  std::shared_ptr<std::atomic<long long>> now_ = std::make_shared<std::atomic<long long>>(
      std::chrono::nanoseconds(std::chrono::hours(24)).count());
};

}  // namespace qv::test
