#include "panel/journal_poller.h"

#include <exception>

namespace qv::panel {

JournalPoller::JournalPoller(Fetch fetch, Done done)
    : fetch_(std::move(fetch)), done_(std::move(done)) {
  thread_.setMaxThreadCount(1);
  thread_.setExpiryTimeout(-1);  // one thread kept for the window's life, not one per question
}

JournalPoller::~JournalPoller() {
  // The answers posted after this are dropped with the object.
  thread_.waitForDone();
}

bool JournalPoller::Ask(std::uint64_t since) {
  if (asking_) return false;
  asking_ = true;
  thread_.start([this, since] {
    std::optional<JournalPage> page;
    try {
      page = fetch_(since);
    } catch (const std::exception&) {
      page.reset();  // the window's next action says what became of the connection
    }
    QMetaObject::invokeMethod(
        this,
        [this, page = std::move(page)]() mutable {
          asking_ = false;
          done_(std::move(page));
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace qv::panel
