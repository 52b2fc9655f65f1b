// A typed result as qv4183ctl's lines and --json object.

#include "device/register_map.h"
#include "link/hex_text.h"
#include "session/action_catalogue.h"
#include "session/json_text.h"

namespace qv {
namespace {

// Merges several lambdas into one callable for std::visit. A lambda taking the exact type beats
// the generic const auto& one, so the generic one catches only the alternatives not named. An int
// and a bool also stay apart, since each has its own exact match.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets the lambdas' types be deduced from the braces, as they cannot be written out.
template <class... F>
Overload(F...) -> Overload<F...>;

// An owned copy, for joining with + and for calls that need a terminated C string, which a
// string_view does not promise.
std::string Word(std::string_view word) {
  return std::string(word);
}

// A scalar's text; empty for a list.
std::optional<std::string> ScalarText(const ResultField& field, const ResultValue& value) {
  // No value at all means "this is a list", which is how Lines chooses between its two paths. A
  // field with an empty caption is still a scalar.
  return std::visit(
      Overload{
          [&](int n) -> std::optional<std::string> {
            // The cast keeps the low eight bits, so a hex field must hold a byte: 31 prints as 1F
            // with hex set and as 31 without.
            return field.hex ? HexByte(static_cast<std::uint8_t>(n)) : std::to_string(n);
          },
          [&](bool b) -> std::optional<std::string> { return Word(field.words[b ? 0 : 1]); },
          [](const FieldValue& f) -> std::optional<std::string> { return f.caption; },
          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      value);
}

// A list's lines.
std::vector<std::string> ListLines(const ResultField& field, const ResultValue& value) {
  // Stays empty for a scalar, which the last, generic lambda ignores.
  std::vector<std::string> lines;
  std::visit(
      Overload{
          [&](const DumpValue& dump) {
            // The index is the register address: bytes 00 and 1F give the lines "00 00" and "01
            // 1F".
            for (std::size_t a = 0; a < dump.bytes.size(); ++a) {
              lines.push_back(HexByte(static_cast<std::uint8_t>(a)) + " " + HexByte(dump.bytes[a]));
            }
          },
          [&](const std::vector<SmemDifference>& differences) {
            for (const auto& d : differences) {
              lines.push_back("location " + std::to_string(d.location) + ": file " +
                              std::to_string(d.file) + ", chip " + std::to_string(d.chip));
            }
          },
          [&](const std::vector<RegisterDifference>& differences) {
            for (const auto& d : differences) {
              // The temporary strings live until the whole statement ends, so the C pointers stay
              // valid during the call.
              lines.push_back(DescribeDifference(d, Word(field.words[0]).c_str(),
                                                 Word(field.words[1]).c_str()));
            }
          },
          [&](const std::vector<std::string>& notes) { lines = notes; },
          [](const auto&) {},
      },
      value);
  return lines;
}

// The lines of the values shown in `where`: the scalars on one line, then
// each list's lines.
std::vector<std::string> Lines(const Action& action, const ActionValues& values, unsigned where) {
  std::string scalars;
  std::vector<std::string> lists;
  // Values pair with the row's fields by position alone. Stopping at the shorter side covers a run
  // that gave no values, as after a file error.
  for (std::size_t i = 0; i < values.values.size() && i < action.results.size(); ++i) {
    const ResultField& field = action.results[i];
    // shown is a set of bits, so one field can appear in several places.
    if (!(field.shown & where)) continue;
    if (const auto text = ScalarText(field, values.values[i])) {
      // Scalars share one line in field order: calstat prints its caption and then its flag word,
      // such as "Factory-CAL valid".
      scalars += (scalars.empty() ? "" : " ") + *text;
      continue;
    }
    for (auto& line : ListLines(field, values.values[i]))
      lists.push_back(Word(field.prefix) + line);
  }
  std::vector<std::string> lines;
  // Without a scalar no blank line is printed ahead of the lists. Scalars come first even when a
  // list precedes them in the row.
  if (!scalars.empty()) lines.push_back(scalars);
  lines.insert(lines.end(), lists.begin(), lists.end());
  return lines;
}

// The field's two words become member names, so a row using "file" and "chip" gives
// {"address":..,"register":..,"file":..,"chip":..}. An address without a name gets a JSON null,
// not a string.
std::string DifferenceJson(const RegisterDifference& d, const ResultField& field) {
  const auto name = reg::RegisterName(d.address);
  return JsonObject({{"address", std::to_string(d.address)},
                     {"register", name ? JsonString(*name) : "null"},
                     {Word(field.words[0]), std::to_string(d.expected)},
                     {Word(field.words[1]), std::to_string(d.actual)}});
}

// Independent of the command line's wording: a number is decimal even when its field is marked
// hex, and a flag is true or false whatever its words are. A list with no items still gives an
// array, so its member does not vanish.
std::string Json(const ResultField& field, const ResultValue& value) {
  return std::visit(Overload{
                        [](int n) { return std::to_string(n); },
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](const FieldValue& f) { return JsonString(f.caption); },
                        [](const DumpValue& dump) {
                          // A vector of pairs holds the members in register order. The name is the
                          // address in hex but the value is decimal: byte 1F at address 02 becomes
                          // member 02 with value 31.
                          std::vector<std::pair<std::string, std::string>> members;
                          for (std::size_t a = 0; a < dump.bytes.size(); ++a) {
                            members.emplace_back(HexByte(static_cast<std::uint8_t>(a)),
                                                 std::to_string(dump.bytes[a]));
                          }
                          return JsonObject(members);
                        },
                        [](const std::vector<SmemDifference>& differences) {
                          std::vector<std::string> items;
                          for (const auto& d : differences) {
                            items.push_back(JsonObject({{"location", std::to_string(d.location)},
                                                        {"file", std::to_string(d.file)},
                                                        {"chip", std::to_string(d.chip)}}));
                          }
                          return JsonArray(items);
                        },
                        [&](const std::vector<RegisterDifference>& differences) {
                          std::vector<std::string> items;
                          for (const auto& d : differences)
                            items.push_back(DifferenceJson(d, field));
                          return JsonArray(items);
                        },
                        [](const std::vector<std::string>& notes) {
                          std::vector<std::string> items;
                          for (const auto& note : notes) items.push_back(JsonString(note));
                          return JsonArray(items);
                        },
                    },
                    value);
}

}  // namespace

std::vector<std::string> TextLines(const Action& action, const ActionValues& values) {
  return Lines(action, values, kShownText);
}

std::vector<std::string> ErrorLines(const Action& action, const ActionValues& values) {
  std::vector<std::string> lines = Lines(action, values, kShownStderr);
  if (!values.message.empty()) lines.push_back(values.message);
  return lines;
}

std::string JsonLine(const Invocation& invocation, const ActionValues& values,
                     const Failure& fault) {
  const Action& action = *invocation.action;
  std::vector<std::string> args;
  for (const auto& word : invocation.words) args.push_back(JsonString(word));
  std::vector<std::pair<std::string, std::string>> members{{"command", JsonString(action.name)},
                                                           {"args", JsonArray(args)}};
  // Members are added whatever the outcome, so a comparison that found differences reports both
  // its lists and an error.
  for (std::size_t i = 0; i < values.values.size() && i < action.results.size(); ++i) {
    if (action.results[i].shown & kShownJson) {
      members.emplace_back(Word(action.results[i].key), Json(action.results[i], values.values[i]));
    }
  }
  // The fault is tested first because values may still hold its default outcome, Done, when the
  // run itself failed.
  if (fault.Failed()) {
    members.emplace_back("error", JsonString(fault.message));
  } else if (values.outcome != Outcome::Done) {
    // The fallback text keeps the error from being blank when an outcome other than Done brought
    // no message.
    members.emplace_back(
        "error", JsonString(values.message.empty() ? std::string("failed") : values.message));
  }
  return JsonObject(members);
}

}  // namespace qv
