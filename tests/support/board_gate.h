#pragma once
// The board's clock as a gate (ServerConfig::board_clock): a unit that
// reads it while the gate is shut waits until the test opens it, so the
// test knows the board is held, and by which unit, while it acts.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qv::test {

class BoardGate {
 public:
  std::function<std::chrono::steady_clock::time_point()> Clock() const {
    return [state = state_] {
      std::unique_lock lock(state->mutex);
      if (!state->open) ++state->waiting;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->open; });
      return std::chrono::steady_clock::now();
    };
  }
  void Shut() {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    state_->waiting = 0;
  }
  // Returns once a unit waits at the shut gate.
  void WaitForUnit() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->waiting > 0; });
  }
  void Open() {
    {
      std::lock_guard lock(state_->mutex);
      state_->open = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;  // reads while it was shut
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qv::test
