#include "server/scheduler.h"

#include <optional>
#include <vector>

namespace qv::server {
namespace {

constexpr auto kStayAwake = std::chrono::microseconds(500);

// Tells the core that this thread only waits (the sibling thread of the core runs on).
void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

Scheduler::Scheduler(std::chrono::milliseconds job_time, std::function<Clock::time_point()> clock,
                     std::function<void()> ended)
    : job_time_(job_time), clock_(std::move(clock)), ended_(std::move(ended)) {
  thread_ = std::thread([this] { Serve(); });
}

Scheduler::~Scheduler() {
  Stop();
  thread_.join();
}

void Scheduler::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ++work_;
  }
  wake_.notify_all();
}

void Scheduler::Submit(ClientId client, Job job) {
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      if (job.finish) job.finish(JobEnd::Cancelled);
      return;
    }
    // A client that had nothing to do joins the end of the round.
    const auto [it, fresh] = queues_.try_emplace(client);
    if (fresh) ready_.push_back(client);
    it->second.jobs.push_back(std::move(job));
    ++work_;
  }
  wake_.notify_all();
}

std::size_t Scheduler::Cancel(ClientId client) {
  std::size_t ended = 0;
  {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(client);
    if (it == queues_.end()) return 0;
    Queue& queue = it->second;
    ended = queue.jobs.size();
    for (auto& job : queue.jobs) cancelled_.push_back(std::move(job));
    queue.jobs.clear();
    if (running_ == client) {
      queue.cancel = true;
      ++ended;
    } else {
      queues_.erase(it);
      std::erase(ready_, client);
    }
    ++work_;
  }
  wake_.notify_all();
  return ended;
}

bool Scheduler::Busy(ClientId client) const {
  std::lock_guard lock(mutex_);
  return queues_.count(client) != 0;
}

bool Scheduler::Idle() const {
  std::lock_guard lock(mutex_);
  return queues_.empty() && cancelled_.empty();
}

void Scheduler::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Jobs cancelled while they waited end here, on the board's thread.
    while (!cancelled_.empty()) {
      Job job = std::move(cancelled_.front());
      cancelled_.pop_front();
      lock.unlock();
      if (job.finish) job.finish(JobEnd::Cancelled);
      if (ended_) ended_();
      lock.lock();
    }
    if (stopping_) break;
    if (ready_.empty()) {
      // A client's next message often follows its answer within a round
      // trip: staying awake that long saves a thread wake-up, which on a
      // busy machine costs as much as the round trip itself.
      const std::uint64_t seen = work_;
      lock.unlock();
      const auto until = Clock::now() + kStayAwake;
      while (work_ == seen && Clock::now() < until) {
        SpinPause();
      }
      lock.lock();
      wake_.wait(lock, [this] { return stopping_ || !ready_.empty() || !cancelled_.empty(); });
      continue;
    }
    const ClientId client = ready_.front();
    ready_.pop_front();
    Job job = std::move(queues_[client].jobs.front());
    queues_[client].jobs.pop_front();
    running_ = client;
    lock.unlock();
    const auto start = clock_();
    bool more = false;
    try {
      more = job.step && job.step();
    } catch (...) {
      more = false;  // a step that throws has ended its job
    }
    const auto spent = clock_() - start;
    lock.lock();
    running_ = 0;
    // The queue is still there: Cancel leaves a running client's queue.
    const auto it = queues_.find(client);
    Queue& queue = it->second;
    queue.used += spent;
    std::optional<JobEnd> end;
    if (!more) {
      end = JobEnd::Done;
    } else if (queue.cancel) {
      end = JobEnd::Cancelled;
    } else if (queue.used >= job_time_) {
      end = JobEnd::OverTime;
    }
    if (!end) {
      // Its next step waits for the others' turns.
      queue.jobs.push_front(std::move(job));
      ready_.push_back(client);
      continue;
    }
    queue.used = {};
    // The client stays busy until its job's end is told.
    running_ = client;
    lock.unlock();
    if (job.finish) job.finish(*end);
    lock.lock();
    running_ = 0;
    const auto after = queues_.find(client);
    if (after->second.jobs.empty()) {
      queues_.erase(after);
    } else {
      after->second.cancel = false;  // a cancel meanwhile met a job already ended
      ready_.push_back(client);
    }
    if (ended_) {
      lock.unlock();
      ended_();
      lock.lock();
    }
  }
  // Stopping: what is left ends unrun.
  std::vector<Job> left(std::make_move_iterator(cancelled_.begin()),
                        std::make_move_iterator(cancelled_.end()));
  cancelled_.clear();
  for (auto& [id, queue] : queues_) {
    for (auto& job : queue.jobs) left.push_back(std::move(job));
  }
  queues_.clear();
  ready_.clear();
  lock.unlock();
  for (auto& job : left) {
    if (job.finish) job.finish(JobEnd::Cancelled);
  }
  if (ended_ && !left.empty()) ended_();
}

}  // namespace qv::server
