#include "session/sim_state_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/temp_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// What a waiting run was told, from another thread.
struct Notices {
  void Add(const std::string& text) {
    std::lock_guard lock(mutex);
    said.push_back(text);
  }
  std::vector<std::string> Said() {
    std::lock_guard lock(mutex);
    return said;
  }
  std::mutex mutex;
  std::vector<std::string> said;
};

// The file and a link to it, by either name; the lock is the file's.
TEST(SimStateFile, EveryNameOfTheFileTakesTheSameLock) {
  test::TempDir dir;
  fs::create_symlink("chip.state", dir / "link.state");
  fs::create_directories(dir / "sub");
  fs::create_symlink("../chip.state", dir / "sub" / "up.state");
  const std::string pid = std::to_string(::getpid());
  for (const auto& [held, tried] : {std::pair{"chip.state", "link.state"},
                                    {"link.state", "chip.state"},
                                    {"sub/up.state", "link.state"}}) {
    SimStateFile holder((dir / held).string());
    ASSERT_EQ(holder.Error().message, "");
    Notices notices;
    SimStateFile waiter((dir / tried).string(), [&](const std::string& t) { notices.Add(t); },
                        milliseconds(200));
    EXPECT_NE(waiter.Error().message.find("gave up waiting for the simulated state: process " +
                                          pid + " has held " + (dir / "chip.state").string() +
                                          ".lock for 0.2 s"),
              std::string::npos)
        << held << " / " << tried << ": " << waiter.Error().message;
    ASSERT_EQ(notices.Said().size(), 1u) << held << " / " << tried;
    EXPECT_EQ(notices.Said()[0], "waiting for process " + pid + ", which holds " +
                                     (dir / "chip.state").string() + ".lock");
  }
}

TEST(SimStateFile, AWaitingRunGoesOnWhenTheHolderLetsGo) {
  test::TempDir dir;
  const std::string path = (dir / "chip.state").string();
  auto holder = std::make_unique<SimStateFile>(path);
  ASSERT_EQ(holder->Error().message, "");
  Notices notices;
  std::atomic<bool> done = false;
  std::string error = "not run";
  std::thread waiting([&] {
    SimStateFile waiter(path, [&](const std::string& t) { notices.Add(t); });
    error = waiter.Error().message;
    done = true;
  });
  for (int i = 0; i < 500 && notices.Said().empty(); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(done) << "the lock was not waited for";
  holder.reset();
  waiting.join();
  EXPECT_EQ(error, "");
  ASSERT_EQ(notices.Said().size(), 1u);
  EXPECT_NE(notices.Said()[0].find("process " + std::to_string(::getpid())), std::string::npos)
      << notices.Said()[0];
}

// Holders of the lock one after another, each for a time, against a wait:
// the wait starts again whenever the lock changes hands (the runs before
// this one are moving), so only one holder keeping it the whole wait makes
// a run give up. On an injected clock: the holders change as time passes.
TEST(SimStateFile, TheWaitStartsAgainWhenTheLockChangesHands) {
  struct Hold {
    long pid;
    milliseconds time;
  };
  struct Case {
    std::vector<Hold> holds;
    bool locks;         // else it gives up
    milliseconds ends;  // when the waiting run has the lock or gives up
    long named;         // the holder it gives up on
  };
  const milliseconds wait(1000);
  const Case cases[] = {
      {{{111111, milliseconds(600)}, {222222, milliseconds(600)}}, true, milliseconds(1200), 0},
      {{{111111, milliseconds(600)}, {222222, milliseconds(900)}, {333333, milliseconds(600)}},
       true,
       milliseconds(2100),
       0},
      {{{111111, milliseconds(600)}, {222222, milliseconds(1100)}},
       false,
       milliseconds(1600),
       222222},
      {{{111111, milliseconds(1100)}}, false, milliseconds(1000), 111111},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string path = (dir / "chip.state").string(), lock = path + ".lock";
    // A holder is a descriptor of its own on the lock file, naming its process.
    int held = -1;
    std::size_t next = 0;
    milliseconds elapsed(0), change(0);
    auto take_next = [&] {
      if (held >= 0) ::close(held);
      held = -1;
      if (next == c.holds.size()) return;
      held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      ASSERT_GE(held, 0);
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
      const std::string pid = std::to_string(c.holds[next].pid) + "\n";
      ASSERT_EQ(::pwrite(held, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
      change += c.holds[next++].time;
    };
    take_next();
    const auto start = std::chrono::steady_clock::time_point{};
    LockWaitClock clock{[&] { return start + elapsed; },
                        [&](milliseconds d) {
                          elapsed += d;
                          if (elapsed >= change) take_next();
                        }};
    Notices notices;
    SimStateFile waiter(
        path, [&](const std::string& t) { notices.Add(t); }, wait, clock);
    if (held >= 0) ::close(held);
    EXPECT_EQ(waiter.Error().message.empty(), c.locks) << waiter.Error().message;
    EXPECT_GE(elapsed, c.ends);
    EXPECT_LT(elapsed, c.ends + milliseconds(40)) << elapsed.count();
    if (!c.locks) {
      EXPECT_NE(waiter.Error().message.find("process " + std::to_string(c.named) + " has held"),
                std::string::npos)
          << waiter.Error().message;
    }
    // Each holder met is said once.
    const auto said = notices.Said();
    ASSERT_EQ(said.size(), c.locks ? c.holds.size() : next) << c.holds.size();
    for (std::size_t i = 0; i < said.size(); ++i)
      EXPECT_NE(said[i].find("process " + std::to_string(c.holds[i].pid)), std::string::npos);
  }
}

// A run stopped (Ctrl-Z) while it holds the lock is named as stopped, with
// the way to let it go on.
TEST(SimStateFile, AStoppedHolderIsNamedAsStopped) {
  test::TempDir dir;
  const std::string path = (dir / "chip.state").string();
  const pid_t child = ::fork();
  if (child == 0) {
    SimStateFile held(path);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  SimStateFile waiter(path, nullptr, milliseconds(100));
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  const std::string pid = std::to_string(child);
  EXPECT_NE(waiter.Error().message.find("process " + pid + " has held"), std::string::npos)
      << waiter.Error().message;
  EXPECT_NE(waiter.Error().message.find("it is stopped: let it go on with kill -CONT " + pid),
            std::string::npos)
      << waiter.Error().message;
}

TEST(SimStateFile, WhatStandardOutputWritesToIsNoPlaceForTheState) {
  SimStateFile state("/dev/stdout");
  EXPECT_NE(state.Error().message.find("it is what the program's output goes to"),
            std::string::npos)
      << state.Error().message;
}

}  // namespace
}  // namespace qv
