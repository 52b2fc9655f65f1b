#pragma once
// What ran on the board, from every door: a bounded ring of the program
// message units that reached the board, each with the client's peer label,
// the unit as text and its answer or the error it raised, numbered from 1.
// Every client may read it (SYSTem:JOURnal?) and a door's subscriber is
// told of each entry as it is added, so that every page and panel of one
// board sees the same work.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "scpi/program_message.h"

namespace qv::server {

// How many entries the board keeps; older ones are lost.
inline constexpr std::size_t kJournalEntries = 1024;
// A unit's text or its answer is kept to this many bytes (an upload's
// block, a save's answer), the rest said as "... (N bytes)".
inline constexpr std::size_t kJournalFieldBytes = 4096;

struct JournalEntry {
  std::uint64_t seq = 0;
  std::uint64_t client = 0;  // the server's id of the client whose unit it was
  std::string peer;
  std::string unit;
  std::string response;  // the unit's answer, or its error as SYSTem:ERRor? says it; "" for none
};

class BoardJournal {
 public:
  using Subscriber = std::function<void(const JournalEntry&)>;
  explicit BoardJournal(std::size_t capacity = kJournalEntries) : capacity_(capacity) {}

  // Adds an entry (any thread) and tells every subscriber, on this thread,
  // before it returns: a subscriber must not wait for anything.
  void Add(std::uint64_t client, std::string peer, std::string unit, std::string response);
  // Returns a token for Unsubscribe; after Unsubscribe returns the
  // subscriber is never called again.
  std::uint64_t Subscribe(Subscriber subscriber);
  void Unsubscribe(std::uint64_t token);

  // SYSTem:JOURnal?'s text for `asker`: "<next>\t<lost>\n" then one line
  // per held entry with seq >= since, "<seq>\t<self>\t<peer>\t<unit>\t<response>\n".
  std::string Text(std::uint64_t since, std::uint64_t asker) const;
  // The sequence number the next entry gets.
  std::uint64_t Next() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<JournalEntry> entries_;
  std::uint64_t next_ = 1;
  std::mutex subscribers_mutex_;  // held while they are told, so Unsubscribe waits for that
  std::map<std::uint64_t, Subscriber> subscribers_;
  std::uint64_t next_token_ = 1;
};

// A field as the journal's lines carry it: tab, newline and backslash as
// \t, \n and \\.
// (A client reads it back with remote/'s UnescapeJournalField.)
std::string EscapeField(std::string_view text);

// A unit as the journal shows it: its header as sent and its parameters,
// a string quoted, a block as #<n><length><bytes>. The secret's units
// (SYSTem:PASSword...) show their parameters only as <redacted>.
std::string UnitText(const scpi::ProgramUnit& unit);
// `text` cut to kJournalFieldBytes.
std::string Bounded(std::string text);

}  // namespace qv::server
