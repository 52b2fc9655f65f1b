// A board server's board is shared: what the other clients' actions read or
// set is shown in every window as this window's own clicks would show it,
// from the server's journal, asked for whenever the window is idle. The
// question and its answer go on a thread of their own, so a slow server
// never holds the window still.

#include <QTimer>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "panel/form4183spi.h"
#include "remote/remote_runner.h"
#include "session/chip_effect.h"

namespace qv::panel {

namespace {
constexpr int kJournalPollMs = 500;
}

void Form4183SPI::StartFollowing() {
  auto* remote = dynamic_cast<RemoteRunner*>(&runner_);
  if (!remote) return;
  // From now on: what others did before the window opened is not its to show.
  try {
    journal_next_ = remote->Journal(kJournalLatest).next;
  } catch (const RemoteError&) {
    journal_next_ = 0;  // asked again when the server answers
  }
  poller_ = std::make_unique<JournalPoller>(
      [remote](std::uint64_t since) { return remote->Journal(since); },
      [this](std::optional<JournalPage> page) { ShowJournal(std::move(page)); });
  journalTimer = new QTimer(this);
  journalTimer->setInterval(kJournalPollMs);
  connect(journalTimer, &QTimer::timeout, this, [this] { FollowJournal(); });
  journalTimer->start();
}

bool Form4183SPI::FollowJournal() {
  // Never inside an action of this window: its own results come first. Nor
  // once the connection is gone: the user's next action connects again,
  // and the questions go on then.
  if (!poller_ || acting_ > 0 || !runner_.Connected()) return false;
  return poller_->Ask(journal_next_ ? journal_next_ : kJournalLatest);
}

void Form4183SPI::ShowJournal(std::optional<JournalPage> page) {
  // An action of this window began while the question was out (a long one
  // lets events through): its results stand, and the page is asked again
  // after it, so nothing of the others is lost.
  if (!page || acting_ > 0) {
    if (onJournalFollowed) onJournalFollowed(std::nullopt);
    return;
  }
  const bool first = journal_next_ == 0;
  journal_next_ = page->next;
  int shown = 0;
  if (!first) {
    // What another client did before one of this window's own actions is
    // older than what that action read or set (shown as it ran): it is not
    // shown over it, in the side windows or the panels. So the page is walked from its
    // end, gathering what this window's own entries touched.
    struct Entry {
      JournalAction done;
      ChipEffect effect;
      bool in_panels;  // shown in the main window's panels too
    };
    std::vector<Entry> others;
    std::set<int> own_registers;
    std::set<int> own_changed;  // registers this window's own entries set, not only read
    std::set<std::pair<Memory, int>> own_locations;
    for (auto line = page->lines.rbegin(); line != page->lines.rend(); ++line) {
      auto done = ActionOfUnit(line->unit, line->response);
      if (!done) continue;
      ChipEffect effect = EffectOf(done->invocation, done->values);
      if (line->self) {
        for (const auto& r : effect.registers) {
          own_registers.insert(r.address);
          if (!r.read) own_changed.insert(r.address);
        }
        for (const auto& l : effect.locations) own_locations.insert({l.memory, l.location});
        continue;  // this window's own, shown as it ran
      }
      // The panels take a row whole: one whose every register a later
      // action of this window set again would put back what that action
      // replaced. A later read alone does not count: one of the side
      // windows' reads leaves the panels as they were, and the row's values
      // are still what the chip holds.
      const bool superseded =
          !effect.registers.empty() &&
          std::all_of(effect.registers.begin(), effect.registers.end(),
                      [&](const RegisterEffect& r) { return own_changed.contains(r.address); });
      std::erase_if(effect.registers,
                    [&](const RegisterEffect& r) { return own_registers.contains(r.address); });
      std::erase_if(effect.locations, [&](const LocationEffect& l) {
        return own_locations.contains({l.memory, l.location});
      });
      others.push_back({std::move(*done), std::move(effect), !superseded});
    }
    for (auto entry = others.rbegin(); entry != others.rend(); ++entry) {
      if (entry->in_panels) ShowInPanels(entry->done.invocation, entry->done.values);
      ShowEffect(entry->effect, RowName(entry->done.invocation));
      ++shown;
    }
    if (page->lost > 0) {
      ShowStatus(QString("%1 action(s) of other clients ran too fast to be followed; Get shows "
                         "the board as it is")
                     .arg(page->lost));
    }
  }
  if (onJournalFollowed) onJournalFollowed(shown);
}

}  // namespace qv::panel
