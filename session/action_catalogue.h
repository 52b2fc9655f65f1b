#pragma once
// The action catalogue: every action a front end offers (read a register,
// save SMEM, verify a configuration) as one row. The command line parses its
// words and prints its results from the rows, the Python module binds each
// row as a method, the window's handlers run the rows that match them, and
// a new front end (a network server, a script recorder) reaches the same
// rows. An action is one row; no front end lists the actions again.
//
// A row says what the action takes (its arguments, each with a type and a
// range), what it gives back (typed values, each with where it is shown),
// whether it changes the chip, and its help. An invocation is a row with
// checked argument values; it runs as one action of a PortSession, so it
// shows in the SPI log, the trace and the waveform like any window action.
//
//   words ("reg-read 1f") --ParseCommand--> Invocation --Execute/RunAction-->
//   ActionValues --TextLines/ErrorLines/JsonMembers--> what qv4183ctl prints
//   Invocation --CanonicalWords--> words again (what a recorder writes)
//
// The board check (`qv4183ctl check`, "Check Connection") is not a row: it
// runs alone, outside a chain, and surveys the port before it touches it
// (session/board_check.h). The chain and script grammar are in
// session/command_chain.h and session/command_script.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "device/register_config.h"
#include "device/smem_file.h"
#include "session/port_session.h"

namespace qv {

struct ChipEffect;  // session/chip_effect.h

// ---- Arguments ----

enum class ArgKind {
  Hex,      // a hexadecimal number in [low, high] (0x prefix allowed): register address, data byte
  Decimal,  // a decimal number in [low, high] (0x-prefixed hex too): location, CALCLK
  OnOff,    // "on" or "off"
  Choice,   // one of `choices`; its value is the choice's index
  Flags,    // a comma-separated subset of `choices`, or "none"
  FileToRead,   // a path the action reads (`file` says which kind of file); "-" is standard input
  FileToWrite,  // a path the action replaces; "-" is standard output
};

enum class FileKind { None, Smem, Configuration };

// How the Python method takes an argument.
enum class PythonForm {
  Positional,   // required, by position or keyword
  DefaultOff,   // an on/off argument that may be left out: off
  KeywordKept,  // keyword only; left out (None) keeps what the chip holds
};

struct Argument {
  std::string_view usage = {};    // the word in usage lines: "ADDR", "on|off", "FILE"
  std::string_view label = {};    // what messages call it: "ADDR", "manual mode"
  std::string_view keyword = {};  // the Python parameter: "address"
  ArgKind kind = ArgKind::Hex;
  int low = 0, high = 0;                           // Hex and Decimal
  std::span<const std::string_view> choices = {};  // Choice and Flags, in value order
  FileKind file = FileKind::None;                  // FileToRead
  PythonForm python = PythonForm::Positional;
  std::string_view help = {};
};

// A set of flags: each set (true), cleared (false) or kept as read
// (nullopt, only from a front end that can leave one out). `whole`: the
// value describes the whole setting, as the command line and the window
// give it, so bits no front end can choose are cleared; otherwise they are
// kept.
struct FlagValues {
  std::vector<std::optional<bool>> flags;  // one per choice of the argument
  bool whole = true;
};

// A file argument: the path, and the content when the chain read it up
// front (null: it is read when the action's turn comes, because an earlier
// command of the chain writes it).
struct FileContent {
  std::variant<SmemParse, RegisterFile> parsed;
};
struct FileValue {
  std::string path;
  std::shared_ptr<const FileContent> content;
};

// Hex, Decimal, Choice: int. OnOff: optional<bool> (nullopt keeps). Flags:
// FlagValues. Files: FileValue.
using ArgValue = std::variant<int, std::optional<bool>, FlagValues, FileValue>;

// ---- Results ----

enum class ValueKind {
  Number,               // an integer; `hex` says how the command line prints it
  Flag,                 // true or false, printed as `words`
  Field,                // a field's value with its caption ("Factory-CAL", "10")
  RegisterDump,         // every register 0x00..0x1F
  SmemDifferences,      // locations whose value differs from a file
  RegisterDifferences,  // registers whose value differs, with `words` naming both sides
  Notes,                // texts for the user (lines a file load left out)
};

// Where a value shows.
enum Shown : unsigned {
  kShownText = 1,      // qv4183ctl's standard output
  kShownStderr = 2,    // qv4183ctl's standard error
  kShownJson = 4,      // --json's object
  kShownPython = 8,    // the Python method's return value
  kShownWarning = 16,  // Python warnings
};

struct ResultField {
  std::string_view key = {};  // the JSON member
  ValueKind kind = ValueKind::Number;
  unsigned shown = 0;
  std::string_view help = {};
  bool hex = false;  // Number: two upper-case hex digits on the command line
  // Flag: the words for true and false; RegisterDifferences: the words for
  // the expected and the actual side ("file", "chip").
  std::string_view words[2] = {};
  std::string_view prefix = {};  // before each stderr line ("read back differs: ")
  // A list's item as Python names it (a named tuple): "SmemDifference".
  std::string_view item = {};
};

struct FieldValue {
  std::optional<int> value;  // nullopt when the bits match no caption
  std::string caption;
};
struct DumpValue {
  std::vector<std::uint8_t> bytes;  // register 0x00 first
};

// One per ResultField of the row, in its order. Number: int; Flag: bool.
using ResultValue = std::variant<int, bool, FieldValue, DumpValue, std::vector<SmemDifference>,
                                 std::vector<RegisterDifference>, std::vector<std::string>>;

enum class Outcome {
  Done,
  Differs,      // a comparison found differences (the values list them)
  NothingRead,  // the chip's bits matched nothing the action can report
  FileError,    // a file could not be read or written
  BadFile,      // a file opened but does not parse (nothing was sent)
  Stopped,      // `ActionIo::step` said stop, between two steps
};

// What an action gave back. `values` is empty unless the outcome is Done
// or Differs, or Stopped for a row that gives what it found before the stop
// (smem-verify: the locations compared, their differences). Failure: for
// any outcome but Done, the line qv4183ctl prints, FileError's errno (0 when
// none), and bad_content exactly for BadFile.
struct ActionValues : Failure {
  std::vector<ResultValue> values;
  Outcome outcome = Outcome::Done;

  static ActionValues Of(std::vector<ResultValue> values, Outcome outcome = Outcome::Done,
                         std::string message = {}, int error_number = 0) {
    ActionValues made;
    static_cast<Failure&>(made) = {std::move(message), error_number, outcome == Outcome::BadFile};
    made.values = std::move(values);
    made.outcome = outcome;
    return made;
  }
};

// ---- Rows ----

// Where an action runs: the port's base and delay, and for file headers
// the program and the port's description.
struct ActionIo {
  std::int16_t base = kLPT1;
  std::int16_t delay = SPIDelay;
  std::string port;
  std::string program;
  // Told before each step (SMEM location) of a long action; false stops it
  // there, as the window's Cancel does. Null: the action runs whole.
  std::function<bool(int step)> step = {};
};

// A row that saves a file is split in two: its chip part reads what the
// file is to hold, as numbers (SMEM values; address,value pairs), and its
// file part makes the file's text of them. A local run does both in turn; a
// board server runs the chip part and answers the numbers, and its client
// runs the file part, so the file is written where the command was given.
struct FileSave {
  std::string_view what = {};  // the content in messages: "SMEM", "the configuration"
  // A chip part that reads memory location by location, each location a
  // step that may stop it: the locations a save reads, [first, last], and
  // the range a server's query may ask for instead (FIRST[,LAST]). All 0:
  // it reads one whole set and takes no range.
  int first = 0, last = 0, low = 0, high = 0;
  // The chip part: the numbers read; fewer than asked when a step stopped it.
  std::vector<int> (*read)(int first, int last, const ActionIo& io) = nullptr;
  // The file part: the file's text for the numbers.
  std::string (*text)(const std::vector<int>& numbers, const ActionIo& io) = nullptr;
  // The row's values for the numbers of a whole save; null: none.
  std::vector<ResultValue> (*values)(const std::vector<int>& numbers) = nullptr;
};

// When the window stops a row part way (ActionIo::step said stop), what was
// sent is said with another row, one invocation a step.
struct StoppedAs {
  std::string_view row = {};  // "smem-read"; empty: the row has no steps
  // Each step's arguments: the step (an SMEM location), and with
  // `file_value` the value the row's SMEM file gives it.
  bool file_value = false;
};

// A number beyond its argument's range that the window may hand the row,
// said with another row: CALCLK above 7 is the whole RegCal byte, so a
// register write of `address`.
struct BeyondRange {
  std::string_view row = {};  // empty: the field saturates at the range's end
  int address = 0;
};

struct Action {
  std::string_view name = {};  // the qv4183ctl command; Python's method with '-' as '_'
  // The server's header in SCPI's keyword form, its long and short form in
  // one text, without the '?' a query adds: "REGister:VALue" answers
  // REG:VAL and register:value. The capitals are the short form, SCPI's rule
  // applied to the long one (first four letters, three when the fourth is a
  // vowel); scpi::ParsePattern is the one reader of both forms. A setting
  // and its query share one.
  std::string_view header = {};
  std::span<const Argument> arguments = {};
  std::span<const ResultField> results = {};
  std::string_view note = {};  // the --help line's parenthesis ("prints 0..7"), may be empty
  std::string_view help = {};  // what it does, for per-command help and docstrings
  // Writes any register, the memory address registers a memory read sets included:
  // refused to the other clients of a board server while one holds the lock.
  bool changes_chip = false;
  bool may_find_nothing = false;  // Outcome::NothingRead is possible (Python then returns None)
  // Runs on the port bound to the calling thread (inside PortSession::Run);
  // null for a row that saves a file, which runs its `save` parts.
  ActionValues (*execute)(const std::vector<ArgValue>& args, const ActionIo& io) = nullptr;
  const FileSave* save = nullptr;
  StoppedAs stopped_as = {};
  BeyondRange beyond = {};
  // What a run with these arguments and values left on the chip, for a front
  // end that did not run it (session/chip_effect.h: EffectOf). Null: nothing
  // is known of it, so a row that changes the chip may have changed anything.
  void (*effect)(const std::vector<ArgValue>& args, const ActionValues& values,
                 ChipEffect& effect) = nullptr;
  // A common command of SCPI's that is also this row ("*RST"); may be empty.
  std::string_view common_header = {};
};

// An action with checked arguments. `words` are the argument words it was
// parsed from (empty when built from values); JSON's "args" repeats them.
struct Invocation {
  const Action* action = nullptr;
  std::vector<ArgValue> args;
  std::vector<std::string> words;
};

// Every row, in the order of the panel's columns.
std::span<const Action* const> Actions();
// The row named `name`, or null.
const Action* FindAction(std::string_view name);
// The row named `name`; throws std::out_of_range when there is none.
const Action& ActionNamed(std::string_view name);
bool ReadsFile(const Action& action);
bool WritesFile(const Action& action);
// "reg-write ADDR DATA"
std::string Usage(const Action& action);
// A row's or a choice's name as Python spells it: "smem-save" is "smem_save".
std::string PythonName(std::string_view name);

// ---- Parsing and formatting words ----

// Why words or values were refused is a Failure: bad_content for bad input
// (exit 2), else a file that cannot be read (exit 1) with its errno.

// Reads and checks a file argument's content now; empty when it is usable,
// else why not. A file that holds nothing to load or compare is bad input.
Failure ReadFileArgument(const Argument& argument, FileValue& value);
// The same for a file of `kind` at `path`, into `parsed`.
Failure ReadFileContent(FileKind kind, const std::string& path,
                        std::variant<SmemParse, RegisterFile>& parsed);
// The same for the whole text of a file read elsewhere (an upload), with
// the same checks and messages; `name` names it in them.
Failure ParseFileText(FileKind kind, std::string_view text, const std::string& name,
                      std::variant<SmemParse, RegisterFile>& parsed);
// The value of one argument's word, or why the word was refused.
struct ParsedArgument : Failure {
  ArgValue value;
};
ParsedArgument ParseArgument(const Argument& argument, const std::string& word);
// The canonical word of one value ("1F", "on", "sdr,extref"); nullopt when
// the value has no command-line form (a kept flag, a number out of range).
std::optional<std::string> FormatArgument(const Argument& argument, const ArgValue& value);
// The invocation as the command line writes it: name, then each
// argument's canonical word; nullopt when an argument has no such word.
std::optional<std::vector<std::string>> CanonicalWords(const Invocation& invocation);

// ---- Running ----

// The file part of a save row, around its chip part: checks `path` before
// anything is read, runs `read` (the chip part, here or on a board server;
// nullopt when it stopped or failed, the file then left as it was and
// `values` set by `read`), and replaces the file whole with the text.
// `values` gets the row's values, or why the file could not be written.
// True when the target could take the file, so `read` ran.
bool SaveRowFile(const Action& action, const std::string& path, const ActionIo& io,
                 const std::function<std::optional<std::vector<int>>()>& read,
                 ActionValues& values);

// Runs on the port bound to the calling thread; for a front end that runs
// its own PortSession::Run (the window, with its captions).
ActionValues Execute(const Invocation& invocation, const ActionIo& io);

struct ActionRun {
  ActionResult run;  // sent, fault, all ones
  ActionValues values;
};
// Runs the invocation as one action of `session`, labelled with its name.
ActionRun RunAction(PortSession& session, const Invocation& invocation, const ActionIo& io);

// qv4183ctl's exit status for an outcome: 0 done, 1 differences, nothing
// read, a file error or a stop, 2 a file that does not parse.
int ExitStatus(Outcome outcome);
// And for a refusal: 2 bad input, 1 the system (a file that cannot be read).
int ExitStatus(const Failure& failure);

// ---- Showing results ----

// Standard output's lines.
std::vector<std::string> TextLines(const Action& action, const ActionValues& values);
// Standard error's lines (without the program's name): the values shown
// there, then the outcome's message.
std::vector<std::string> ErrorLines(const Action& action, const ActionValues& values);
// --json: {"command":NAME,"args":[WORDS...], members...}, and "error" when
// the command failed: `fault` when one was met, else the outcome's message.
std::string JsonLine(const Invocation& invocation, const ActionValues& values,
                     const Failure& fault = {});
// What a file name given to an action cannot be (empty, or holding a NUL),
// as bad input; empty when it may be tried.
Failure FileNameProblem(const std::string& path);

}  // namespace qv
