#pragma once
// A board server's journal asked off the window's thread, so that a slow
// or stopped server never holds the window still: one question at a time,
// its page (or that none came) handed back on the window's thread.

#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <optional>

#include "remote/journal_reading.h"

namespace qv::panel {

class JournalPoller : public QObject {
 public:
  // `fetch` runs on the poller's own thread; it throws what it likes when
  // no page comes.
  using Fetch = std::function<JournalPage(std::uint64_t since)>;
  // Told on the window's thread: the page, or nullopt when none came.
  using Done = std::function<void(std::optional<JournalPage> page)>;

  JournalPoller(Fetch fetch, Done done);
  // Waits for a question under way (at most the fetch's own time limit).
  ~JournalPoller() override;

  // Starts a question from `since`; false (nothing asked) while one is under way.
  bool Ask(std::uint64_t since);
  bool Asking() const { return asking_; }

 private:
  Fetch fetch_;
  Done done_;
  bool asking_ = false;  // the window's thread's own
  QThreadPool thread_;
};

}  // namespace qv::panel
