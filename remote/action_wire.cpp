/*
 * Translates between typed catalogue rows and SCPI text, in both directions. On the asking side
 * ProgramUnit turns an invocation into a header and its data, and DecodeValues or DecodeNumbers
 * reads the answer. On the answering side ArgumentFrom and FileContentFrom rebuild typed arguments
 * from a parsed call, and EncodeValues or EncodeNumbers writes the answer. The elements carry no
 * names, so each encoder and its decoder must agree on their order and number.
 */
#include "remote/action_wire.h"

#include <stdexcept>

#include "device/register_config.h"
#include "device/smem_file.h"
#include "remote/remote_error.h"
#include "remote/response_data.h"
#include "scpi/interpreter.h"
#include "scpi/scpi_text.h"

namespace qv::wire {
namespace {

using scpi::Call;
using scpi::Failure;
using scpi::ResponseError;

std::optional<bool> Switch(const Call& call, std::size_t i, const Argument& argument) {
  // KEEP leaves the setting as the chip holds it, where the row allows that.
  if (argument.python == PythonForm::KeywordKept) {
    // A Failure from Choice is dropped so that ON or OFF can still be read by Boolean below; its
    // error is then the one the caller sees.
    try {
      if (call.Choice(i, argument.label, {"KEEP"}) == 0) return std::nullopt;
    } catch (const Failure&) {
    }
  }
  return call.Boolean(i, argument.label);
}

// A choice as a string ("10"), digits or a name, matched as written.
int ChoiceIndex(const Call& call, std::size_t i, const Argument& argument) {
  // at() throws std::out_of_range, not Failure, when there is no parameter i, so the count has to
  // be checked before.
  const auto& p = call.Unit().parameters.at(i);
  for (std::size_t k = 0; k < argument.choices.size(); ++k) {
    // The match is exact, case included, and a block is refused even if its bytes spell a choice.
    if (p.kind != scpi::Parameter::Kind::Block && p.text == argument.choices[k])
      return static_cast<int>(k);
  }
  std::string allowed;
  for (const auto c : argument.choices) allowed += (allowed.empty() ? "" : ", ") + std::string(c);
  throw Failure{scpi::kIllegalParameterValue,
                std::string(argument.label) + " must be one of " + allowed};
}

// The first character picks the form. Without a sign the text names the whole set and goes to
// ParseArgument; with one it lists changes, and flags it does not name stay nullopt. For the
// choices sdr, extref, sleep, "+sdr,-sleep" gives true, nullopt, false.
FlagValues Flags(const std::string& text, const Argument& argument) {
  const bool partial = !text.empty() && (text[0] == '+' || text[0] == '-');
  if (!partial) {
    ParsedArgument parsed = ParseArgument(argument, text);
    if (parsed.Failed()) throw Failure{scpi::kIllegalParameterValue, parsed.message};
    return std::get<FlagValues>(parsed.value);
  }
  FlagValues values{std::vector<std::optional<bool>>(argument.choices.size()), false};
  std::size_t at = 0;
  // The <= gives a trailing comma its own empty item, which is then refused: "+sdr," has size 5,
  // so at is 5 after the first item and the loop runs once more. Without the comma at becomes size
  // + 1 and the loop ends.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    // The size stands for "not found", so an item without a sign, a lone sign and an unknown flag
    // all end in the same Failure.
    std::size_t k = argument.choices.size();
    if (item.size() > 1 && (item[0] == '+' || item[0] == '-')) {
      k = 0;
      while (k < argument.choices.size() && argument.choices[k] != item.substr(1)) ++k;
    }
    if (k == argument.choices.size()) {
      throw Failure{
          scpi::kIllegalParameterValue,
          std::string(argument.label) + ": each item is +FLAG or -FLAG, a flag of the row"};
    }
    // A flag named twice takes its last sign.
    values.flags[k] = item[0] == '+';
  }
  return values;
}

std::string OnOffWord(const std::optional<bool>& on) {
  return !on ? "KEEP" : *on ? "ON" : "OFF";
}

// The reverse of Flags. A whole set lists the flags that are on, without signs, or "none"; a
// partial one lists just the flags that have a value, each with its sign, so true, nullopt, false
// over sdr, extref, sleep becomes "+sdr,-sleep".
std::string FlagsText(const Argument& argument, const FlagValues& flags) {
  std::string text;
  for (std::size_t i = 0; i < flags.flags.size() && i < argument.choices.size(); ++i) {
    const auto& f = flags.flags[i];
    if (flags.whole ? f.value_or(false) : f.has_value()) {
      text += (text.empty() ? "" : ",") +
              std::string(flags.whole ? ""
                          : *f        ? "+"
                                      : "-") +
              std::string(argument.choices[i]);
    }
  }
  return flags.whole && text.empty() ? "none" : text;
}

// SMEM values, or address,value pairs, of a file read up front.
std::vector<int> FileNumbers(const Argument& argument, const FileValue& file) {
  std::vector<int> numbers;
  if (!file.content) throw std::invalid_argument("a file argument travels with its content");
  // argument.file must agree with what the content was parsed as, since std::get throws for the
  // other type.
  if (argument.file == FileKind::Smem) {
    for (const auto v : std::get<SmemParse>(file.content->parsed).values) numbers.push_back(v);
  } else {
    for (const auto& s : std::get<RegisterFile>(file.content->parsed).settings) {
      numbers.push_back(s.address);
      numbers.push_back(s.value);
    }
  }
  return numbers;
}

// Reads the answer element by element.
class Reader {
 public:
  // Holds a reference, so the elements must outlive the reader.
  explicit Reader(const std::vector<std::string>& elements) : elements_(elements) {}
  const std::string& Next() {
    if (at_ >= elements_.size())
      throw ResponseError("the server's answer is shorter than the row's results");
    return elements_[at_++];
  }
  int Integer() { return static_cast<int>(scpi::ParseInteger(Next())); }
  std::size_t Count() {
    const long n = scpi::ParseInteger(Next());
    // Bounds the count before DecodeValues sizes a vector by it, so a wrong number cannot ask for
    // a huge allocation. It does not prove that all members are there: each takes one element or
    // more, and Next throws when they run out.
    if (n < 0 || static_cast<std::size_t>(n) > elements_.size())
      throw ResponseError("the server's list count is wrong");
    return static_cast<std::size_t>(n);
  }
  bool Done() const { return at_ == elements_.size(); }

 private:
  const std::vector<std::string>& elements_;
  std::size_t at_ = 0;
};

}  // namespace

// A row that writes a file is a query even with no results, because the file's content comes back
// as the answer.
bool IsQuery(const Action& action) {
  return !action.results.empty() || WritesFile(action);
}

std::string HeaderOf(const Action& action) {
  if (action.header.empty())
    throw std::out_of_range("no SCPI header for the action " + std::string(action.name));
  return std::string(action.header) + (IsQuery(action) ? "?" : "");
}

// Takes arguments and values in step, stopping at the shorter list. Each value must hold the type
// its argument's kind calls for, or std::get throws; the action pointer must not be null.
std::string ProgramUnit(const Invocation& invocation) {
  const Action& action = *invocation.action;
  std::vector<std::string> data;
  for (std::size_t i = 0; i < action.arguments.size() && i < invocation.args.size(); ++i) {
    const Argument& argument = action.arguments[i];
    const ArgValue& value = invocation.args[i];
    switch (argument.kind) {
      case ArgKind::Hex:
      // Hex arguments go out in decimal as well: 0x1F is sent as 31.
      case ArgKind::Decimal: data.push_back(std::to_string(std::get<int>(value))); break;
      case ArgKind::OnOff: data.push_back(OnOffWord(std::get<std::optional<bool>>(value))); break;
      case ArgKind::Choice: {
        // A negative index turns into a huge one in the cast, so the single upper check catches it
        // too; an index out of range is sent as an empty string.
        const auto index = static_cast<std::size_t>(std::get<int>(value));
        data.push_back(
            scpi::QuotedString(index < argument.choices.size() ? argument.choices[index] : ""));
        break;
      }
      case ArgKind::Flags:
        data.push_back(scpi::QuotedString(FlagsText(argument, std::get<FlagValues>(value))));
        break;
      case ArgKind::FileToRead: {
        const auto& file = std::get<FileValue>(value);
        data.push_back(scpi::QuotedString(file.path));
        // The numbers follow the path directly with no count, which is why FileContentFrom reads
        // to the end of the parameters.
        for (const int n : FileNumbers(argument, file)) data.push_back(std::to_string(n));
        break;
      }
      case ArgKind::FileToWrite: break;  // the client writes it
    }
  }
  std::string unit = HeaderOf(action);
  // A save that reads a range of memory asks for the range it saves.
  if (action.save && action.save->high)
    data = {std::to_string(action.save->first), std::to_string(action.save->last)};
  // Without data the unit is the bare header, with no trailing space.
  if (!data.empty()) unit += " " + scpi::Joined(data);
  return unit;
}

std::string EncodeNumbers(const std::vector<int>& numbers) {
  return scpi::IntegerList(numbers);
}

std::vector<int> DecodeNumbers(const std::vector<std::string>& elements) {
  std::vector<int> numbers;
  // An empty list arrives as one empty element, which must be caught before ParseInteger sees it.
  if (elements.size() == 1 && elements[0].empty()) return numbers;
  for (const auto& e : elements) numbers.push_back(static_cast<int>(scpi::ParseInteger(e)));
  return numbers;
}

// Writes the results as one flat list in the row's order. Any change to what a case writes needs
// the same change in DecodeValues, or the elements after it are read as the wrong results.
std::string EncodeValues(const Action& action, const ActionValues& values) {
  std::vector<std::string> out;
  auto number = [&](long n) { out.push_back(std::to_string(n)); };
  for (std::size_t i = 0; i < action.results.size() && i < values.values.size(); ++i) {
    const ResultValue& v = values.values[i];
    switch (action.results[i].kind) {
      case ValueKind::Number: number(std::get<int>(v)); break;
      case ValueKind::Flag: number(std::get<bool>(v) ? 1 : 0); break;
      case ValueKind::Field: {
        const auto& f = std::get<FieldValue>(v);
        out.push_back(scpi::QuotedString(f.caption));
        // A caption is followed by a value element even when there is none, so a field takes two
        // elements in either case.
        out.push_back(f.value ? std::to_string(*f.value) : std::string(kNotANumber));
        break;
      }
      case ValueKind::RegisterDump:
        // No count goes in front of the bytes; DecodeValues expects exactly 32 of them.
        for (const auto byte : std::get<DumpValue>(v).bytes) number(byte);
        break;
      case ValueKind::SmemDifferences: {
        const auto& list = std::get<std::vector<SmemDifference>>(v);
        // The count tells the reader where the list ends: two differences give 2 and then six
        // numbers, seven elements in all. An empty list is a single 0.
        number(static_cast<long>(list.size()));
        for (const auto& d : list) number(d.location), number(d.file), number(d.chip);
        break;
      }
      case ValueKind::RegisterDifferences: {
        const auto& list = std::get<std::vector<RegisterDifference>>(v);
        number(static_cast<long>(list.size()));
        for (const auto& d : list) number(d.address), number(d.expected), number(d.actual);
        break;
      }
      case ValueKind::Notes: {
        const auto& list = std::get<std::vector<std::string>>(v);
        number(static_cast<long>(list.size()));
        for (const auto& note : list) out.push_back(scpi::QuotedString(note));
        break;
      }
    }
  }
  return scpi::Joined(out);
}

// Lets the row, not the answer, decide what comes next: each result kind takes its elements from
// the reader in the order EncodeValues wrote them. Too few elements throw in Next, too many at the
// end.
ActionValues DecodeValues(const Action& action, const std::vector<std::string>& elements) {
  ActionValues values;
  Reader in(elements);
  for (const auto& field : action.results) {
    switch (field.kind) {
      case ValueKind::Number: values.values.emplace_back(in.Integer()); break;
      case ValueKind::Flag: values.values.emplace_back(in.Integer() != 0); break;
      case ValueKind::Field: {
        FieldValue f;
        f.caption = scpi::ParseString(in.Next());
        const std::string& value = in.Next();
        // The placeholder is compared as text before parsing; a match leaves f.value unset.
        if (value != kNotANumber) f.value = static_cast<int>(scpi::ParseInteger(value));
        values.values.emplace_back(std::move(f));
        break;
      }
      case ValueKind::RegisterDump: {
        DumpValue dump;
        for (int a = 0; a < 32; ++a) dump.bytes.push_back(static_cast<std::uint8_t>(in.Integer()));
        values.values.emplace_back(std::move(dump));
        break;
      }
      case ValueKind::SmemDifferences: {
        // Count is read first and sizes the list, then the loop fills each member in place.
        std::vector<SmemDifference> list(in.Count());
        // The comma operator runs left to right, so location, file and chip are read in the order
        // they were sent.
        for (auto& d : list)
          d.location = in.Integer(), d.file = in.Integer(), d.chip = in.Integer();
        values.values.emplace_back(std::move(list));
        break;
      }
      case ValueKind::RegisterDifferences: {
        std::vector<RegisterDifference> list(in.Count());
        for (auto& d : list) {
          d.address = in.Integer();
          d.expected = static_cast<std::uint8_t>(in.Integer());
          d.actual = static_cast<std::uint8_t>(in.Integer());
        }
        values.values.emplace_back(std::move(list));
        break;
      }
      case ValueKind::Notes: {
        std::vector<std::string> list(in.Count());
        for (auto& note : list) note = scpi::ParseString(in.Next());
        values.values.emplace_back(std::move(list));
        break;
      }
    }
  }
  // Leftover elements mean that the answer has another shape than the row, so the values read so
  // far are not handed out.
  if (!in.Done()) throw ResponseError("the server's answer is longer than the row's results");
  return values;
}

ArgValue ArgumentFrom(const scpi::Call& call, std::size_t i, const Argument& argument) {
  switch (argument.kind) {
    case ArgKind::Hex:
    case ArgKind::Decimal: return call.Integer(i, argument.label, argument.low, argument.high);
    case ArgKind::OnOff: return Switch(call, i, argument);
    case ArgKind::Choice: return ChoiceIndex(call, i, argument);
    case ArgKind::Flags: return Flags(call.Bytes(i, argument.label), argument);
    case ArgKind::FileToRead:
    case ArgKind::FileToWrite: break;
  }
  // A file to read spans its path and a varying count of numbers, which FileContentFrom gathers; a
  // file to write sends no parameter at all.
  throw std::invalid_argument("a file argument has no one parameter");
}

// `first` must not exceed call.Count(): the subtractions below are unsigned and would wrap. With
// the path at parameter `at`, ActionOfUnit passes at + 1, which equals the count when no numbers
// follow.
std::shared_ptr<const FileContent> FileContentFrom(const scpi::Call& call, std::size_t first,
                                                   const Argument& argument) {
  auto content = std::make_shared<FileContent>();
  if (argument.file == FileKind::Smem) {
    SmemParse parse;
    // No file parser runs here, so ok is set by hand; bad numbers throw instead of clearing it.
    parse.ok = true;
    // Counts parameters before any of them is converted.
    if (call.Count() - first > static_cast<std::size_t>(kSmemFileLocations)) {
      throw scpi::Failure{scpi::kParameterNotAllowed,
                          "at most " + std::to_string(kSmemFileLocations) + " SMEM values"};
    }
    // These limits are the range of int16_t, so the cast below loses nothing.
    const std::vector<int> values = call.Integers(first, "value", -32768, 32767);
    // A block holds its values in one parameter: counted again, whole.
    if (values.size() > static_cast<std::size_t>(kSmemFileLocations)) {
      throw scpi::Failure{scpi::kTooMuchData, "a block of " + std::to_string(values.size()) +
                                                  " SMEM values: at most " +
                                                  std::to_string(kSmemFileLocations)};
    }
    for (const int v : values) parse.values.push_back(static_cast<std::int16_t>(v));
    content->parsed = std::move(parse);
    return content;
  }
  RegisterFile file;
  file.ok = true;
  if ((call.Count() - first) % 2)
    throw scpi::Failure{scpi::kMissingParameter, "addresses and values go in pairs"};
  // Starts below the lowest address, so that register 0 passes the ascending check.
  int previous = -1;
  for (std::size_t i = first; i + 1 < call.Count(); i += 2) {
    const int address = call.Integer(i, "address", 0, 31);
    const int value = call.Integer(i + 1, "value", 0, 255);
    // One comparison refuses both disorder and repeats: 5 then 3 fails, and so does 3 then 3.
    if (address <= previous)
      throw scpi::Failure{scpi::kIllegalParameterValue, "addresses go ascending, each once"};
    if (IsGuardedRegister(address)) {
      throw scpi::Failure{scpi::kIllegalParameterValue,
                          "a configuration never writes register " + std::to_string(address)};
    }
    previous = address;
    file.settings.push_back({address, static_cast<std::uint8_t>(value), 0});
  }
  content->parsed = std::move(file);
  return content;
}

}  // namespace qv::wire
