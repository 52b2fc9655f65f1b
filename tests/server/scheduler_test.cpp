// The scheduler alone, with jobs of the test's own: the turns the clients
// take at step granularity, a client's jobs in order, a cancel, the bound on
// a job's time on the board (on a clock the steps move), and what is left
// at the end.

#include "server/scheduler.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace qv {
namespace {

using server::Job;
using server::JobEnd;
using server::Scheduler;
using namespace std::chrono_literals;

// Steps and ends in the order the board's thread ran them.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A job of `steps` steps named NAME1, NAME2 ...; `ended` is set with its end.
// `hold`, when given, keeps its first step running until it is set, and
// `started` is set when that step has begun.
Job Steps(Journal& journal, const std::string& name, int steps, std::promise<JobEnd>& ended,
          std::shared_future<void> hold = {}, std::promise<void>* started = nullptr) {
  auto done = std::make_shared<int>(0);
  return {[&journal, name, steps, done, hold, started] {
            if (*done == 0 && started) started->set_value();
            if (*done == 0 && hold.valid()) hold.wait();
            journal.Add(name + std::to_string(++*done));
            return *done < steps;
          },
          [&journal, name, &ended](JobEnd end) {
            journal.Add(name + (end == JobEnd::Done        ? " done"
                                : end == JobEnd::Cancelled ? " cancelled"
                                                           : " over time"));
            ended.set_value(end);
          }};
}

JobEnd EndOf(std::promise<JobEnd>& ended) {
  auto future = ended.get_future();
  // A bound on a hang, not a measure: the jobs take microseconds.
  if (future.wait_for(10s) != std::future_status::ready) ADD_FAILURE() << "the job never ended";
  return future.get();
}

TEST(Scheduler, ClientsTakeTurnsAStepEachAndEachClientsJobsRunInOrder) {
  Journal journal;
  std::promise<void> release;
  std::promise<JobEnd> a, b, c, a2;
  {
    Scheduler scheduler(1h);
    // A's first step holds the board until the others have queued theirs.
    scheduler.Submit(1, Steps(journal, "A", 4, a, release.get_future().share()));
    scheduler.Submit(2, Steps(journal, "B", 2, b));
    scheduler.Submit(3, Steps(journal, "C", 1, c));
    scheduler.Submit(1, Steps(journal, "a", 1, a2));
    EXPECT_TRUE(scheduler.Busy(1));
    EXPECT_FALSE(scheduler.Busy(4));
    release.set_value();
    EXPECT_EQ(EndOf(a2), JobEnd::Done);
    EXPECT_EQ(EndOf(a), JobEnd::Done);
    EXPECT_EQ(EndOf(b), JobEnd::Done);
    EXPECT_EQ(EndOf(c), JobEnd::Done);
  }
  const std::vector<std::string> expected{"A1",     "B1", "C1", "C done", "A2", "B2",
                                          "B done", "A3", "A4", "A done", "a1", "a done"};
  EXPECT_EQ(journal.Entries(), expected);
}

TEST(Scheduler, ACancelEndsTheQueuedJobsUnrunAndTheRunningOneAfterItsStep) {
  Journal journal;
  std::promise<void> release, started;
  std::promise<JobEnd> running, queued, other;
  Scheduler scheduler(1h);
  scheduler.Submit(1, Steps(journal, "A", 5, running, release.get_future().share(), &started));
  scheduler.Submit(1, Steps(journal, "a", 1, queued));
  scheduler.Submit(2, Steps(journal, "B", 2, other));
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  // A1 runs now: the running job and the queued one end.
  EXPECT_EQ(scheduler.Cancel(1), 2u);
  EXPECT_EQ(scheduler.Cancel(3), 0u) << "a client with nothing queued";
  release.set_value();
  EXPECT_EQ(EndOf(queued), JobEnd::Cancelled);
  EXPECT_EQ(EndOf(running), JobEnd::Cancelled);
  EXPECT_EQ(EndOf(other), JobEnd::Done);
  const auto entries = journal.Entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "A1"), 1) << "the running step ends whole";
  for (const char* never : {"A2", "a1"}) {
    EXPECT_EQ(std::count(entries.begin(), entries.end(), never), 0) << never;
  }
  EXPECT_FALSE(scheduler.Busy(1));
  // The client's later work runs as before.
  std::promise<JobEnd> later;
  scheduler.Submit(1, Steps(journal, "L", 2, later));
  EXPECT_EQ(EndOf(later), JobEnd::Done);
}

TEST(Scheduler, AJobEndsBeforeTheStepThatWouldTakeItPastItsTimeOnTheBoard) {
  // Each step takes one second of the scheduler's clock.
  auto now = std::make_shared<std::atomic<long>>(0);
  auto clock = [now] { return Scheduler::Clock::time_point(std::chrono::seconds(now->load())); };
  Journal journal;
  std::promise<JobEnd> first, second;
  Scheduler scheduler(2500ms, clock);
  auto timed = [&](const std::string& name, int steps, std::promise<JobEnd>& ended) {
    Job job = Steps(journal, name, steps, ended);
    job.step = [step = job.step, now] {
      ++*now;
      return step();
    };
    return job;
  };
  scheduler.Submit(1, timed("A", 10, first));
  scheduler.Submit(1, timed("a", 2, second));
  EXPECT_EQ(EndOf(first), JobEnd::OverTime);
  EXPECT_EQ(EndOf(second), JobEnd::Done) << "the next job has its own time";
  const std::vector<std::string> expected{"A1", "A2", "A3", "A over time", "a1", "a2", "a done"};
  EXPECT_EQ(journal.Entries(), expected);
}

TEST(Scheduler, JobsLeftAtTheEndAreCancelledUnrun) {
  Journal journal;
  std::promise<void> release, started;
  std::promise<JobEnd> running, queued, late;
  auto scheduler = std::make_unique<Scheduler>(1h);
  scheduler->Submit(1, Steps(journal, "A", 3, running, release.get_future().share(), &started));
  scheduler->Submit(2, Steps(journal, "B", 1, queued));
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  scheduler->Stop();
  release.set_value();
  scheduler->Submit(3, Steps(journal, "C", 1, late));
  scheduler.reset();
  EXPECT_EQ(EndOf(running), JobEnd::Cancelled);
  EXPECT_EQ(EndOf(queued), JobEnd::Cancelled);
  EXPECT_EQ(EndOf(late), JobEnd::Cancelled);
  const auto entries = journal.Entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "A1"), 1) << "the running step ends whole";
  for (const char* never : {"A2", "B1", "C1"}) {
    EXPECT_EQ(std::count(entries.begin(), entries.end(), never), 0) << never;
  }
}

}  // namespace
}  // namespace qv
