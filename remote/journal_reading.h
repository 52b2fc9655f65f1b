#pragma once
// What other clients did on a shared board, read from the server's journal
// (SYSTem:JOURnal? <since>): its lines, and each unit of a catalogue row
// turned back into the row's invocation and the values it answered, so
// that a front end can show them as if its own controls had run them.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/action_catalogue.h"

namespace qv {

// The largest number SYSTem:JOURnal? takes: asking from it gives only
// the next entry's number.
inline constexpr std::uint64_t kJournalLatest = 2147483647;

struct JournalLine {
  std::uint64_t seq = 0;
  bool self = false;  // a unit of the client that asked
  std::string peer, unit, response;
};

struct JournalPage {
  std::uint64_t next = 0;  // the number the next entry will get
  std::uint64_t lost = 0;  // entries asked for that the server no longer holds
  std::vector<JournalLine> lines;
};

// The journal's text: "<next>\t<lost>\n", then "<seq>\t<self>\t<peer>\t<unit>\t<response>\n"
// with tab, newline and backslash written \t, \n and \\. Throws
// scpi::ResponseError naming the line that does not have that form.
JournalPage ParseJournal(std::string_view text);

// The reverse of the journal's field escapes.
std::string UnescapeJournalField(std::string_view text);

struct JournalAction {
  Invocation invocation;
  ActionValues values;
};

// A unit of a catalogue row that ran well (its response no error), as the
// row's invocation and values, a file to read with the content it
// travelled with, a save with no values (its answer is the file's
// numbers); nullopt for any other unit (a common command that is no row,
// one that failed, one that does not parse, one the journal cut short).
std::optional<JournalAction> ActionOfUnit(std::string_view unit, std::string_view response);

}  // namespace qv
