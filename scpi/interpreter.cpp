/*
 * Turns a program message into handler calls and joins their answers with semicolons. Prepare
 * resolves the units to command definitions, then Step takes them one at a time through the gate,
 * the handler and the response limit. Handlers read their parameters through Call, whose checks
 * throw Failure; Step queues that as an error and ends the run. A run points into the CommandSet,
 * which must therefore outlive it, while the status model stays with the Interpreter from one
 * message to the next.
 */
#include "scpi/interpreter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "scpi/scpi_text.h"

namespace qv::scpi {
namespace {

std::string Name(std::string_view name) {
  return std::string(name);
}

bool IsNumber(const Parameter& p) {
  return p.kind == Parameter::Kind::Decimal || p.kind == Parameter::Kind::NonDecimal;
}

std::string Range(int low, int high) {
  return std::to_string(low) + ".." + std::to_string(high);
}

}  // namespace

int Call::Integer(std::size_t i, std::string_view name, int low, int high) const {
  const Parameter& p = At(i);
  if (!IsNumber(p)) throw Failure{kDataTypeError, Name(name) + " must be a number"};
  // Rounding comes before the range check: with 0..255, 255.4 is taken as 255, but 255.5 becomes
  // 256 and is refused.
  const double rounded = std::round(p.number);
  // Written as a negated test so that NaN, which fails both comparisons, is refused too;
  // converting it to int below would be undefined.
  if (!(rounded >= low && rounded <= high)) {
    throw Failure{kDataOutOfRange, Name(name) + " " + p.text + " is outside " + Range(low, high)};
  }
  return static_cast<int>(rounded);
}

bool Call::Boolean(std::size_t i, std::string_view name) const {
  const Parameter& p = At(i);
  // Rounded as in Integer, so 0.4 is OFF while 0.5 and -1 are ON.
  if (IsNumber(p)) return std::round(p.number) != 0;
  if (p.kind == Parameter::Kind::Character) {
    if (Keyword{"ON", "ON"}.Matches(p.text)) return true;
    if (Keyword{"OFF", "OFF"}.Matches(p.text)) return false;
    throw Failure{kIllegalParameterValue, Name(name) + " must be ON, OFF, 1 or 0"};
  }
  throw Failure{kDataTypeError, Name(name) + " must be ON, OFF, 1 or 0"};
}

// The reference points into the unit's own parameter and lasts no longer than that unit.
const std::string& Call::Bytes(std::size_t i, std::string_view name) const {
  const Parameter& p = At(i);
  if (p.kind != Parameter::Kind::String && p.kind != Parameter::Kind::Block) {
    throw Failure{kDataTypeError, Name(name) + " must be a string or a block"};
  }
  return p.text;
}

std::vector<int> Call::Integers(std::size_t first, std::string_view name, int low, int high) const {
  std::vector<int> values;
  // A block counts as a list of values only when it is the sole parameter from first on; among
  // others it reaches Integer, which refuses its kind. With no parameter left the result is empty.
  if (first + 1 == Count() && At(first).kind == Parameter::Kind::Block) {
    for (const char c : At(first).text) {
      // Where char is signed, byte 0xFF would read as -1 without this cast; it must count as 255.
      const int v = static_cast<unsigned char>(c);
      if (v < low || v > high) {
        throw Failure{kDataOutOfRange, Name(name) + " byte " + std::to_string(v) + " is outside " +
                                           Range(low, high)};
      }
      values.push_back(v);
    }
    return values;
  }
  for (std::size_t i = first; i < Count(); ++i) values.push_back(Integer(i, name, low, high));
  return values;
}

std::size_t Call::Choice(std::size_t i, std::string_view name,
                         const std::vector<std::string>& keywords) const {
  const Parameter& p = At(i);
  std::string allowed;
  for (const auto& k : keywords) allowed += (allowed.empty() ? "" : ", ") + k;
  if (p.kind != Parameter::Kind::Character)
    throw Failure{kDataTypeError, Name(name) + " must be one of " + allowed};
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    if (ParsePattern(keywords[k]).front().Matches(p.text)) return k;
  }
  throw Failure{kIllegalParameterValue, Name(name) + " must be one of " + allowed};
}

CommandSet::CommandSet(std::vector<CommandDef> commands) {
  for (auto& c : commands) Add(std::move(c));
  // SYSTem:HELP:HEADers? lists every header, itself included, so that a
  // client can discover the tree; the list is fixed once the set is built.
  const std::string help_header = "SYSTem:HELP:HEADers?";
  std::vector<std::string> headers;
  for (const auto& c : commands_) headers.push_back(c.header);
  headers.push_back(help_header);
  // The list is built before the help command is added, which is why its header was pushed by
  // hand; the handler keeps its own copy.
  const std::string list = HeaderList(headers);
  Add({help_header, 0, 0, [list](Call& call) { call.Respond(DefiniteBlock(list)); }});
}

void CommandSet::Add(CommandDef command) {
  const HeaderPattern compiled = CompileHeader(command.header);
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const auto& other = patterns_[i];
    if (other.query != compiled.query || other.common != compiled.common ||
        other.keywords.size() != compiled.keywords.size()) {
      continue;
    }
    bool same = true;
    for (std::size_t k = 0; k < compiled.keywords.size(); ++k) {
      // Short forms alone decide, so two headers clash even if their long forms differ. Optional
      // nodes are compared like the others.
      same = same && other.keywords[k].short_form == compiled.keywords[k].short_form;
    }
    if (same)
      throw std::invalid_argument("two commands are named " + command.header + " and " +
                                  commands_[i].header);
  }
  // Both vectors grow together, after the check: the index Find gets from patterns_ is used to
  // pick from commands_.
  patterns_.push_back(compiled);
  commands_.push_back(std::move(command));
}

std::string HeaderList(const std::vector<std::string>& headers) {
  struct Forms {
    std::string header;
    bool command = false, query = false;
  };
  // A vector searched in order keeps the headers as first met. *ESE with *ESE? gives the line
  // *ESE, *CLS alone gives *CLS/nquery/, and *IDN? alone gives *IDN?/qonly/.
  std::vector<Forms> forms;
  for (const auto& header : headers) {
    const bool query = header.ends_with('?');
    const std::string bare = query ? header.substr(0, header.size() - 1) : header;
    auto it =
        std::find_if(forms.begin(), forms.end(), [&](const Forms& f) { return f.header == bare; });
    if (it == forms.end()) it = forms.insert(forms.end(), {bare});
    (query ? it->query : it->command) = true;
  }
  std::string list;
  for (const auto& f : forms) {
    list += (f.header.starts_with('*') ? "" : ":") + f.header +
            (!f.query     ? "/nquery/"
             : !f.command ? "?/qonly/"
                          : "") +
            "\n";
  }
  return list;
}

std::vector<CommandDef> StatusCommands() {
  auto mask = [](Call& call) { return static_cast<std::uint8_t>(call.Integer(0, "mask", 0, 255)); };
  std::vector<CommandDef> commands = {
      {"*CLS", 0, 0, [](Call& call) { call.Status().Clear(); }},
      {"*ESE", 1, 1, [mask](Call& call) { call.Status().event_enable = mask(call); }},
      {"*ESE?", 0, 0, [](Call& call) { call.Respond(std::to_string(call.Status().event_enable)); }},
      {"*ESR?", 0, 0,
       [](Call& call) {
         // The events are answered before they are zeroed, since reading this register clears it.
         call.Respond(std::to_string(call.Status().events));
         call.Status().events = 0;
       }},
      {"*SRE", 1, 1, [mask](Call& call) { call.Status().service_enable = mask(call) & ~(1 << 6); }},
      {"*SRE?", 0, 0,
       [](Call& call) { call.Respond(std::to_string(call.Status().service_enable)); }},
      {"*STB?", 0, 0,
       [](Call& call) {
         // Message available here means that an earlier unit of the same message has answered, as
         // Step passes it to Call.
         call.Respond(std::to_string(call.Status().StatusByte(call.MessageAvailable())));
       }},
      // Units run one after another, each to its end: every operation is
      // complete when the next unit is read.
      {"*OPC", 0, 0, [](Call& call) { call.Status().events |= kOperationComplete; }},
      {"*OPC?", 0, 0, [](Call& call) { call.Respond("1"); }},
      {"*WAI", 0, 0, [](Call&) {}},
      {"SYSTem:ERRor[:NEXT]?", 0, 0,
       [](Call& call) { call.Respond(FormatError(call.Status().Pop())); }, false, true},
      {"SYSTem:ERRor:COUNt?", 0, 0,
       [](Call& call) { call.Respond(std::to_string(call.Status().Count())); }, false, true},
      {"SYSTem:ERRor:ALL?", 0, 0,
       [](Call& call) {
         std::vector<std::string> all;
         while (call.Status().Count()) all.push_back(FormatError(call.Status().Pop()));
         // An empty queue still answers one entry, the default ErrorEntry, so the query never
         // returns an empty list.
         if (all.empty()) all.push_back(FormatError({}));
         call.Respond(Joined(all));
       },
       false, true},
      {"SYSTem:VERSion?", 0, 0, [](Call& call) { call.Respond("1999.0"); }},
  };
  for (auto& c : commands) c.instant = true;  // each reads or sets the client's own status
  return commands;
}

Outcome Interpreter::Execute(std::string_view message, const Gate& gate) {
  MessageRun run;
  Prepare(message, run);
  while (Step(run, gate)) {
  }
  return run.Result();
}

void Interpreter::Prepare(std::string_view message, MessageRun& run) {
  run = {};
  ProgramMessage reader(message);
  std::vector<std::string> path;
  ProgramUnit unit;
  // Clearing the units drops those already accepted, so the run is Done at once and Step has
  // nothing to start.
  auto fail = [&run](StatusModel& status, int code, std::string detail) {
    status.Push(code, std::move(detail));
    run.units_.clear();
    run.failed_ = true;
  };
  while (reader.Next(unit)) {
    const auto found = commands_.Find(unit.header, path);
    if (!found) {
      fail(status_, kUndefinedHeader, quote_headers_ ? unit.header.Text() : std::string());
      return;
    }
    const CommandDef& def = commands_.Commands()[*found];
    if (unit.parameters.size() < def.min_parameters) {
      fail(status_, kMissingParameter,
           def.header + " takes " + (def.min_parameters == def.max_parameters ? "" : "at least ") +
               std::to_string(def.min_parameters) + " parameter(s)");
      return;
    }
    if (unit.parameters.size() > def.max_parameters) {
      fail(status_, kParameterNotAllowed,
           def.header + " takes at most " + std::to_string(def.max_parameters) + " parameter(s)");
      return;
    }
    run.units_.emplace_back(&def, std::move(unit));
    // A moved-from unit has unspecified contents, so the reader gets a fresh one.
    unit = {};
  }
  // The loop also ends on a syntax error, which only shows here; good units read before it are
  // discarded with the rest.
  if (reader.Error().code != kNoError) fail(status_, reader.Error().code, reader.Error().detail);
}

bool Interpreter::Step(MessageRun& run, const Gate& gate, const UnitObserver& observer) {
  if (run.Done()) return false;
  // Named, not a structured binding: the lambda below captures them.
  const auto& step = run.units_[run.next_++];
  const auto& def = step.first;
  const auto& unit = step.second;
  Call call(unit, status_, run.answered_);
  auto failed = [&](ErrorEntry error) {
    // The observer goes first because the detail is moved out on the next line; its error pointer
    // is good only during the call.
    if (observer) observer({*def, unit, call.Response(), &error});
    status_.Push(error.code, std::move(error.detail));
    run.Fail();
    return false;
  };
  if (gate) {
    if (auto refused = gate(*def)) return failed({refused->code, std::move(refused->detail)});
  }
  try {
    def->run(call);
  } catch (const Failure& failure) {
    return failed({failure.code, failure.detail});
  } catch (const std::exception& e) {
    return failed({kExecutionError, e.what()});
  }
  // The 1 is the semicolon. With a limit of 10 and 4 bytes held, a 5-byte answer just fits and a
  // 6-byte one fails. The min keeps the unsigned subtraction from wrapping when the first answer
  // alone passed the limit: the room is then 0. The handler has already run, so only its answer is
  // undone.
  if (call.Response() && run.answered_ &&
      call.Response()->size() + 1 >
          response_limit_ - std::min(response_limit_, run.response_.size())) {
    return failed(
        {kOutOfMemory, "the answers of one message may come to " + std::to_string(response_limit_) +
                           " bytes (its first alone may be longer): this answer was dropped and " +
                           std::to_string(run.Remaining()) + " unit(s) after it did not run"});
  }
  if (observer) observer({*def, unit, call.Response()});
  if (call.Response()) {
    // Tests answered_ rather than an empty response_, because a first answer may be an empty
    // string and still needs its separator.
    if (run.answered_) run.response_ += ';';
    run.response_ += *call.Response();
    run.answered_ = true;
  }
  // False after the last unit as well as after a failure; Failed() tells them apart.
  return !run.Done();
}

}  // namespace qv::scpi
