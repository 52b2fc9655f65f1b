#pragma once
// Runs a client's program messages against a set of commands. A message is
// read whole first: a syntax error, an unknown header or a wrong number of
// parameters anywhere in it is reported and nothing of it runs. Then its
// units run in order; the first one that fails (a value out of range, a
// refusal, a fault) is reported and ends the message, the units before it
// having run. The answers of the queries that ran make the response message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/command_tree.h"
#include "scpi/program_message.h"
#include "scpi/status_model.h"

namespace qv::scpi {

// Why a command did not run or did not finish: an error number and what to
// add to its standard text. Handlers throw it.
struct Failure {
  int code;
  std::string detail;
};

// What a handler sees of its unit and of the client.
class Call {
 public:
  Call(const ProgramUnit& unit, StatusModel& status, bool message_available)
      : unit_(unit), status_(status), message_available_(message_available) {}

  std::size_t Count() const { return unit_.parameters.size(); }
  // Parameter i as an integer in [low, high]: a decimal number (rounded) or
  // #H/#Q/#B. -104 for another kind, -222 outside the range.
  int Integer(std::size_t i, std::string_view name, int low, int high) const;
  // ON, OFF, or a number (0 is OFF).
  bool Boolean(std::size_t i, std::string_view name) const;
  // A string or a block, as its bytes.
  const std::string& Bytes(std::size_t i, std::string_view name) const;
  // Parameters from `first` on as integers in [low, high]: each its own
  // number, or one block whose bytes are the values.
  std::vector<int> Integers(std::size_t first, std::string_view name, int low, int high) const;
  // Character data matching one of `keywords` (e.g. {"EXTernal", "INTernal"}): its index.
  std::size_t Choice(std::size_t i, std::string_view name,
                     const std::vector<std::string>& keywords) const;

  // The query's answer (response data, formatted).
  void Respond(std::string data) { response_ = std::move(data); }
  const std::optional<std::string>& Response() const { return response_; }
  StatusModel& Status() { return status_; }
  bool MessageAvailable() const { return message_available_; }
  const ProgramUnit& Unit() const { return unit_; }

 private:
  const Parameter& At(std::size_t i) const { return unit_.parameters.at(i); }
  const ProgramUnit& unit_;
  StatusModel& status_;
  bool message_available_;
  std::optional<std::string> response_;
};

struct CommandDef {
  std::string header;  // "REGister:VALue?", "*IDN?"; a trailing '?' for a query
  std::size_t min_parameters = 0;
  std::size_t max_parameters = 0;
  std::function<void(Call&)> run;
  bool changes_chip = false;  // refused while another client holds the lock
  bool open = false;          // allowed before the client has given the secret
  // Answers from the server's own state and never reaches the board: still
  // served while the server stops.
  bool instant = false;
};

class CommandSet {
 public:
  // Throws std::invalid_argument when two commands have the same header.
  // SYSTem:HELP:HEADers? is added, answering HeaderList of them all.
  explicit CommandSet(std::vector<CommandDef> commands);
  const std::vector<CommandDef>& Commands() const { return commands_; }
  std::optional<std::size_t> Find(const Header& header, std::vector<std::string>& path) const {
    return FindHeader(patterns_, header, path);
  }

 private:
  void Add(CommandDef command);
  std::vector<CommandDef> commands_;
  std::vector<HeaderPattern> patterns_;
};

// Headers one a line, as SYSTem:HELP:HEADers? answers them: a header with
// both forms as itself (":REGister:VALue"), one with only the query form
// followed by "?/qonly/", one with no query form by "/nquery/".
std::string HeaderList(const std::vector<std::string>& headers);

// The status and error commands every instrument has: *CLS, *ESE(?),
// *ESR?, *SRE(?), *STB?, *OPC(?), *WAI, SYSTem:ERRor[:NEXT]?,
// SYSTem:ERRor:COUNt?, SYSTem:ERRor:ALL?, SYSTem:VERSion?.
std::vector<CommandDef> StatusCommands();

// Says whether a command may run for this client now; a Failure when not.
using Gate = std::function<std::optional<Failure>(const CommandDef&)>;

// What became of one unit: its answer when it was a query that answered,
// or the error it raised (refused by the gate, or failed as it ran).
struct UnitReport {
  const CommandDef& def;
  const ProgramUnit& unit;
  const std::optional<std::string>& response;
  const ErrorEntry* error = nullptr;
};
using UnitObserver = std::function<void(const UnitReport&)>;

struct Outcome {
  std::string response;  // the response message with its newline, "" when no query answered
  bool failed = false;   // an error was queued
};

// One program message read whole, its units waiting to run one at a time.
class MessageRun {
 public:
  // Whether the message has ended: every unit ran, or one failed.
  bool Done() const { return next_ >= units_.size(); }
  // Units that have not run (and will not, once the message is cut short).
  std::size_t Remaining() const { return units_.size() - next_; }
  // The answers of the queries that ran, as the response message.
  Outcome Result() const { return {answered_ ? response_ + "\n" : std::string(), failed_}; }
  // Whether a unit failed (or the message was ended before its units).
  bool Failed() const { return failed_; }
  // Ends the message before its remaining units.
  void Fail() {
    failed_ = true;
    next_ = units_.size();
  }

 private:
  friend class Interpreter;
  std::vector<std::pair<const CommandDef*, ProgramUnit>> units_;
  std::size_t next_ = 0;
  std::string response_;
  bool answered_ = false;
  bool failed_ = false;
};

class Interpreter {
 public:
  explicit Interpreter(const CommandSet& commands) : commands_(commands) {}

  // Runs one program message (its terminator removed).
  Outcome Execute(std::string_view message, const Gate& gate = {});
  // The same in steps, for a scheduler: reads `message` whole into `run`
  // (an error in it is queued and the run is Done with nothing run), then
  // each Step() runs one unit; false once the message has ended.
  void Prepare(std::string_view message, MessageRun& run);
  // `observer` is told of each unit as it ends.
  bool Step(MessageRun& run, const Gate& gate = {}, const UnitObserver& observer = {});
  StatusModel& Status() { return status_; }
  // Whether error texts may quote a header the client sent (not before it
  // has given the secret: a secret sent as a header is never echoed).
  void QuoteHeaders(bool on) { quote_headers_ = on; }
  // What the answers of one message may add up to beyond its first answer
  // (which may be as long as its query makes it): a query whose answer
  // would pass it ends the message there (-225), its answer dropped.
  void LimitResponse(std::size_t bytes) { response_limit_ = bytes; }

 private:
  const CommandSet& commands_;
  StatusModel status_;
  bool quote_headers_ = true;
  std::size_t response_limit_ = SIZE_MAX;
};

}  // namespace qv::scpi
