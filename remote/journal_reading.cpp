/*
 * Turns the text of a journal answer into typed entries, and a single entry back into a catalogue
 * action. ParseJournal splits the page into lines and tab-separated fields and undoes their
 * escapes; it is strict and throws for text of another form. ActionOfUnit finds the row by the
 * unit's header and rebuilds its arguments and values with the wire functions, giving nullopt
 * where they do not fit. The compiled row headers are built on first use and kept for later calls.
 */
#include "remote/journal_reading.h"

#include <cctype>
#include <charconv>

#include "remote/action_wire.h"
#include "remote/remote_error.h"
#include "remote/response_data.h"
#include "scpi/command_tree.h"
#include "scpi/interpreter.h"
#include "scpi/program_message.h"
#include "scpi/status_model.h"

namespace qv {
namespace {

std::uint64_t Number(std::string_view text, std::size_t line, const char* what) {
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that is no digit without reporting an error, so the
  // end is checked too: "12x" reads 12 but is refused.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw scpi::ResponseError("journal line " + std::to_string(line) + ": " + what +
                              " is not a number: \"" + std::string(text) + "\"");
  }
  return n;
}

// Must run before unescaping: a tab inside a field is still written as an escape here, so each
// real tab is a separator. Empty fields are kept, and an empty line gives one empty field.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// An error as the journal keeps it: "-222,\"Data out of range; ...\"".
bool IsError(std::string_view response) {
  // The digits must be followed by a comma and a quote, so a plain answer such as 12,5 is not
  // taken for an error.
  std::size_t i = 0;
  if (i < response.size() && (response[i] == '-' || response[i] == '+')) ++i;
  const std::size_t digits = i;
  while (i < response.size() && response[i] >= '0' && response[i] <= '9') ++i;
  return i > digits && response.substr(i, 2) == ",\"";
}

const std::vector<scpi::HeaderPattern>& RowHeaders(std::vector<const Action*>& rows) {
  static std::vector<const Action*> known;
  // The initializer runs once and fills `known` along with the patterns. Rows without a header are
  // skipped in both, so an index found in one is valid in the other.
  static const std::vector<scpi::HeaderPattern> patterns = [] {
    std::vector<scpi::HeaderPattern> p;
    for (const Action* action : Actions()) {
      if (action->header.empty()) continue;
      known.push_back(action);
      p.push_back(scpi::CompileHeader(wire::HeaderOf(*action)));
    }
    return p;
  }();
  rows = known;
  return patterns;
}

}  // namespace

std::string UnescapeJournalField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Consumes both characters of the escape, so two backslashes followed by t give a backslash
    // and a t, not a tab.
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

JournalPage ParseJournal(std::string_view text) {
  JournalPage page;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // A final newline leaves at equal to the size, so it does not start another, empty line.
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    const auto fields = Fields(line);
    if (number == 1) {
      if (fields.size() != 2)
        throw scpi::ResponseError("journal line 1: not \"<next>\\t<lost>\": \"" +
                                  std::string(line) + "\"");
      page.next = Number(fields[0], number, "the next number");
      page.lost = Number(fields[1], number, "the count lost");
      continue;
    }
    if (fields.size() != 5 || (fields[1] != "0" && fields[1] != "1")) {
      throw scpi::ResponseError("journal line " + std::to_string(number) +
                                ": not \"<seq>\\t<self>\\t<peer>\\t<unit>\\t<response>\"");
    }
    page.lines.push_back({Number(fields[0], number, "the entry's number"), fields[1] == "1",
                          UnescapeJournalField(fields[2]), UnescapeJournalField(fields[3]),
                          UnescapeJournalField(fields[4])});
  }
  if (number == 0) throw scpi::ResponseError("the journal's answer is empty");
  return page;
}

// The row a common command of SCPI's also is ("*RST"), or null.
const Action* CommonRow(const scpi::Header& header) {
  // Compares the whole header without regard to case; the casts to unsigned char are there because
  // toupper is undefined for negative values.
  const std::string text = header.Text();
  for (const Action* action : Actions()) {
    const std::string_view common = action->common_header;
    if (common.empty() || common.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      same = same && std::toupper(static_cast<unsigned char>(text[i])) ==
                         std::toupper(static_cast<unsigned char>(common[i]));
    }
    if (same) return action;
  }
  return nullptr;
}

std::optional<JournalAction> ActionOfUnit(std::string_view unit_text, std::string_view response) {
  if (IsError(response)) return std::nullopt;
  scpi::ProgramMessage message(unit_text);
  scpi::ProgramUnit unit;
  // Only the first unit of the text is read.
  if (!message.Next(unit)) return std::nullopt;
  const Action* row = nullptr;
  if (unit.header.common) {
    row = CommonRow(unit.header);
  } else {
    std::vector<const Action*> rows;
    const auto& patterns = RowHeaders(rows);
    std::vector<std::string> path;
    if (const auto found = scpi::FindHeader(patterns, unit.header, path)) row = rows[*found];
  }
  if (!row) return std::nullopt;
  const Action& action = *row;
  JournalAction done{{&action, {}, {}}, {}};
  if (action.save) {
    // A save's answer is its file's numbers, not the row's values: the
    // row ran, and what it read is not told.
    for (std::size_t i = 0; i < action.arguments.size(); ++i)
      done.invocation.args.emplace_back(FileValue{});
    return done;
  }
  if (WritesFile(action)) return std::nullopt;
  try {
    scpi::StatusModel status;
    // The status model is a local one that Call requires; it is discarded with the call.
    const scpi::Call call(unit, status, false);
    std::size_t at = 0;
    for (const Argument& argument : action.arguments) {
      if (argument.kind == ArgKind::FileToRead) {
        // The path, then the file's content as numbers, to the end.
        FileValue file{call.Bytes(at, "the file's name"), nullptr};
        file.content = wire::FileContentFrom(call, at + 1, argument);
        // The file's numbers take up the remaining parameters, so any argument after it finds none
        // left and the unit is given up.
        at = call.Count();
        done.invocation.args.emplace_back(std::move(file));
        continue;
      }
      if (at >= call.Count()) return std::nullopt;
      done.invocation.args.push_back(wire::ArgumentFrom(call, at++, argument));
    }
    // Parameters beyond the row's arguments also mean that the unit does not fit.
    if (at != call.Count()) return std::nullopt;
    // For a row that is no query the response is not looked at further and the values stay empty.
    if (wire::IsQuery(action)) {
      const auto units = scpi::SplitResponse(response);
      if (units.size() != 1) return std::nullopt;
      done.values = wire::DecodeValues(action, units[0]);
    }
  } catch (const scpi::Failure&) {
    return std::nullopt;
  } catch (const std::exception&) {  // an answer that does not fit the row
    return std::nullopt;
  }
  return done;
}

}  // namespace qv
