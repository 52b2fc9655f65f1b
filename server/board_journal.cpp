/*
 * Keeps a numbered history of executed units in memory and renders it as tab-separated text. Add
 * shortens the fields, numbers and stores the entry under one mutex, then calls the subscribers
 * under a second one. Text and Next take only the first mutex, so readers are not held up by a
 * slow subscriber.
 */
#include "server/board_journal.h"

#include <algorithm>
#include <cctype>

#include "scpi/scpi_text.h"

namespace qv::server {
namespace {

// Only `text` is folded to upper case, so `prefix` must be given in capitals.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// SYSTem:PASSword[:CENable] in any of its forms.
bool CarriesSecret(const scpi::Header& header) {
  // Matching on prefixes accepts the short and long spellings alike, and further mnemonics are
  // ignored.
  return !header.common && header.mnemonics.size() >= 2 &&
         StartsWithNoCase(header.mnemonics[0], "SYST") &&
         StartsWithNoCase(header.mnemonics[1], "PASS");
}

std::string ParameterText(const scpi::Parameter& p) {
  using Kind = scpi::Parameter::Kind;
  switch (p.kind) {
    case Kind::String: return scpi::QuotedString(p.text);
    case Kind::Block: return scpi::DefiniteBlock(p.text);
    case Kind::Decimal:
    case Kind::NonDecimal:
    case Kind::Character: break;
  }
  return p.text;
}

}  // namespace

void BoardJournal::Add(std::uint64_t client, std::string peer, std::string unit,
                       std::string response) {
  JournalEntry entry{0, client, std::move(peer), Bounded(std::move(unit)),
                     Bounded(std::move(response))};
  // Told in the order numbered: one Add at a time from numbering to telling.
  std::lock_guard tell(subscribers_mutex_);
  {
    // Released before the subscribers run, so one may call Text or Next; calling Add, Subscribe or
    // Unsubscribe from there would deadlock on subscribers_mutex_.
    std::lock_guard hold(mutex_);
    entry.seq = next_++;
    entries_.push_back(entry);
    if (entries_.size() > capacity_) entries_.pop_front();
  }
  for (auto& [token, subscriber] : subscribers_) subscriber(entry);
}

std::uint64_t BoardJournal::Subscribe(Subscriber subscriber) {
  std::lock_guard hold(subscribers_mutex_);
  const std::uint64_t token = next_token_++;
  subscribers_.emplace(token, std::move(subscriber));
  return token;
}

void BoardJournal::Unsubscribe(std::uint64_t token) {
  std::lock_guard hold(subscribers_mutex_);
  subscribers_.erase(token);
}

std::uint64_t BoardJournal::Next() const {
  std::lock_guard hold(mutex_);
  return next_;
}

std::string BoardJournal::Text(std::uint64_t since, std::uint64_t asker) const {
  std::lock_guard hold(mutex_);
  // Numbering starts at 1, so a `since` of 0 must not count an entry 0 as lost.
  since = std::max<std::uint64_t>(since, 1);
  // Held numbers are contiguous and end at next_ - 1. With next_ 1030 and 1024 held, the first is
  // 6, so since = 2 reports 4 lost.
  const std::uint64_t first_held = next_ - entries_.size();
  const std::uint64_t lost = since < first_held ? first_held - since : 0;
  std::string text = std::to_string(next_) + "\t" + std::to_string(lost) + "\n";
  for (const JournalEntry& e : entries_) {
    if (e.seq < since) continue;
    text += std::to_string(e.seq) + (e.client == asker ? "\t1\t" : "\t0\t") + EscapeField(e.peer) +
            "\t" + EscapeField(e.unit) + "\t" + EscapeField(e.response) + "\n";
  }
  return text;
}

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      // Escaped too, so that a literal backslash followed by t stays distinct from a tab.
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnitText(const scpi::ProgramUnit& unit) {
  std::string text = unit.header.Text();
  if (unit.parameters.empty()) return text;
  // Decided before any parameter is rendered, so the secret never enters the text.
  if (CarriesSecret(unit.header)) return text + " <redacted>";
  for (std::size_t i = 0; i < unit.parameters.size(); ++i) {
    text += (i ? "," : " ") + ParameterText(unit.parameters[i]);
  }
  return Bounded(std::move(text));
}

std::string Bounded(std::string text) {
  if (text.size() <= kJournalFieldBytes) return text;
  // Taken before the cut, so the suffix states the full length: 5000 bytes become the first 4096
  // plus "... (5000 bytes)".
  const std::size_t size = text.size();
  text.resize(kJournalFieldBytes);
  return text + "... (" + std::to_string(size) + " bytes)";
}

}  // namespace qv::server
