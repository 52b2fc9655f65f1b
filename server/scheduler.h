#pragma once
// The one queue in front of the board. Every door (a raw socket, and any
// other protocol a client speaks) hands each client's work here as jobs; a
// thread of the scheduler's own runs them on the board, one step (one
// program message unit) at a time, taking the clients with work in turn, so
// that no client waits for another's whole message and no unit is cut in
// two. The doors' network I/O never waits for the board.
//
// A client's jobs run in the order given. A job that has used the board for
// more than `job_time` ends before its next step (JobEnd::OverTime); a
// cancel ends a client's queued jobs and its running one after the step
// that runs (JobEnd::Cancelled). Every job's `finish` is called once, on
// the board's thread, as are its steps. With nothing left to run the board's
// thread stays awake a moment (half a millisecond) before it sleeps, so that
// a client's next message, which follows its answer within a round trip,
// starts at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace qv::server {

enum class JobEnd { Done, Cancelled, OverTime };

struct Job {
  // Runs the next step; false when the job has nothing more to run.
  std::function<bool()> step;
  // How the job ended; called once, after its last step.
  std::function<void(JobEnd)> finish;
};

class Scheduler {
 public:
  using ClientId = std::uint64_t;
  using Clock = std::chrono::steady_clock;

  // `clock` times the steps against `job_time` (tests give one of their own);
  // `ended` is told after each job has ended and its client is no longer
  // Busy() for it (a door's loop wakes on it).
  explicit Scheduler(std::chrono::milliseconds job_time,
                     std::function<Clock::time_point()> clock = Clock::now,
                     std::function<void()> ended = {});
  // Stop() and waits for the board's thread to end.
  ~Scheduler();
  // Runs no step after the running one; the jobs left end as Cancelled,
  // and a job submitted later ends so at once, on the caller's thread.
  void Stop();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void Submit(ClientId client, Job job);
  // Ends the client's queued jobs and, after its running step, its running
  // one: each finishes as Cancelled. The number of jobs it ended.
  std::size_t Cancel(ClientId client);
  // Whether the client has a job queued or running.
  bool Busy(ClientId client) const;
  // Whether any client has.
  bool Idle() const;

 private:
  struct Queue {
    std::deque<Job> jobs;
    Clock::duration used{};  // the front job's time on the board so far
    bool cancel = false;     // the front job is running and ends after its step
  };
  void Serve();

  const std::chrono::milliseconds job_time_;
  const std::function<Clock::time_point()> clock_;
  const std::function<void()> ended_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<ClientId, Queue> queues_;  // clients with jobs (or a job ending) only
  std::deque<ClientId> ready_;        // the round: clients whose next step waits, in turn
  std::deque<Job> cancelled_;         // their finish is yet to be told
  ClientId running_ = 0;              // whose step runs now, 0 for none
  bool stopping_ = false;
  std::atomic<std::uint64_t> work_{
      0};  // counts submits and cancels: the board's thread spins on it
  std::thread thread_;
};

}  // namespace qv::server
