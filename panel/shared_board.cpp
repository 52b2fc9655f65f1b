// A board server's board is shared: what the other clients' actions read or
// set is shown in the panels as this window's own clicks would show it,
// from the server's journal, asked for whenever the window is idle.

#include <QTimer>

#include "panel/form4183spi.h"
#include "remote/remote_runner.h"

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
  journalTimer = new QTimer(this);
  journalTimer->setInterval(kJournalPollMs);
  connect(journalTimer, &QTimer::timeout, this, [this] { FollowJournal(); });
  journalTimer->start();
}

int Form4183SPI::FollowJournal() {
  auto* remote = dynamic_cast<RemoteRunner*>(&runner_);
  // Never inside an action of this window: its own results come first. Nor
  // once the connection is gone: a poll would wait for the server on every
  // turn; the user's next action connects again, and the polls go on then.
  if (!remote || acting_ > 0 || !remote->Connected()) return 0;
  JournalPage page;
  try {
    page = remote->Journal(journal_next_ ? journal_next_ : kJournalLatest);
  } catch (const RemoteError&) {
    return 0;  // the next action says what became of the connection
  }
  const bool first = journal_next_ == 0;
  journal_next_ = page.next;
  if (first) return 0;
  int shown = 0;
  for (const JournalLine& line : page.lines) {
    if (line.self) continue;  // this window's own, shown as it ran
    if (const auto done = ActionOfUnit(line.unit, line.response)) {
      ShowRow(done->invocation, done->values);
      ++shown;
    }
  }
  if (page.lost > 0) {
    ShowStatus(QString("%1 action(s) of other clients ran too fast to be followed; Get shows the "
                       "board as it is")
                   .arg(page.lost));
  }
  return shown;
}

}  // namespace qv::panel
