/*
 * Turns each catalogue row into an SCPI command whose handler decodes the call's parameters, runs
 * the row on the board and encodes the answer. A row with a save part answers with its file's
 * numbers; the others go through RunRow, which records the outcome on the current client before it
 * returns or throws. The handlers keep references to the server, the board and the rows, so these
 * must outlive the returned commands. CommandsManual walks the same rows to write their troff
 * entries.
 */
#include "server/catalogue_commands.h"

#include "device/register_config.h"
#include "device/smem_file.h"
#include "remote/action_wire.h"
#include "scpi/scpi_text.h"
#include "session/option_rows.h"

namespace qv::server {
namespace {

using scpi::Call;
using scpi::Failure;

ActionIo IoOf(BoardService& board) {
  return {board.Base(), board.Session().Delay(), board.Session().Describe(),
          std::string("qv4183-server ") + QV_VERSION};
}

// Derives the parameter limits from the row's arguments and builds a handler that consumes the
// parameters in the same order. A query answers with its encoded values; a row that is no query
// runs and answers nothing.
scpi::CommandDef RowCommand(BoardServer& server, BoardService& board, const Action& action) {
  scpi::CommandDef def;
  def.header = wire::HeaderOf(action);
  def.changes_chip = action.changes_chip;
  for (const auto& argument : action.arguments) {
    if (argument.kind == ArgKind::FileToRead) {
      // The file's name and at least one value make two. At most the name is followed by one value
      // per location, or by an address and a value for each pair, hence the factor 2.
      def.min_parameters += 1;
      def.max_parameters +=
          1 + (argument.file == FileKind::Smem ? kSmemFileLocations : 2 * wire::kConfigPairsLimit);
    } else if (argument.kind != ArgKind::FileToWrite) {
      ++def.min_parameters;
      ++def.max_parameters;
    }
  }
  def.run = [&server, &board, &action](Call& call) {
    Invocation invocation{&action, {}, {}};
    std::size_t at = 0;
    for (const auto& argument : action.arguments) {
      switch (argument.kind) {
        case ArgKind::Hex:
        case ArgKind::Decimal:
        case ArgKind::OnOff:
        case ArgKind::Choice:
        case ArgKind::Flags:
          invocation.args.push_back(wire::ArgumentFrom(call, at++, argument));
          break;
        case ArgKind::FileToRead: {
          FileValue file{call.Bytes(at++, "the file's name"), nullptr};
          // The content takes the rest of the call, so at then moves to the end of the parameters.
          file.content = wire::FileContentFrom(call, at, argument);
          at = call.Count();
          invocation.args.emplace_back(std::move(file));
          break;
        }
        // Takes no parameter from the call; the empty value keeps invocation.args in step with
        // action.arguments.
        case ArgKind::FileToWrite: invocation.args.emplace_back(FileValue{}); break;
      }
    }
    const ActionValues values = RunRow(server, board, invocation);
    if (wire::IsQuery(action)) call.Respond(wire::EncodeValues(action, values));
  };
  return def;
}

// A save row's chip part: the numbers its file is made of are the answer,
// and the client runs the file part. One that reads memory takes the
// locations as FIRST[,LAST].
scpi::CommandDef ChipPartCommand(BoardServer& server, BoardService& board, const Action& action) {
  const FileSave& save = *action.save;
  scpi::CommandDef def;
  def.header = wire::HeaderOf(action);
  def.changes_chip = action.changes_chip;
  // A high of zero allows no parameters; otherwise FIRST and LAST are both optional.
  def.max_parameters = save.high ? 2 : 0;
  def.run = [&server, &board, &action, &save](Call& call) {
    const auto io = IoOf(board);
    int first = save.first, last = save.last;
    if (call.Count() > 0) {
      // FIRST alone reads one location: with FIRST 5, first and last both become 5. LAST gets
      // first as its lower bound, so 5,3 is out of range.
      first = call.Integer(0, "FIRST", save.low, save.high);
      last = call.Count() > 1 ? call.Integer(1, "LAST", first, save.high) : first;
    }
    std::vector<int> numbers;
    board.Run(
        std::string(action.name), [&] { numbers = save.read(first, last, io); },
        [&server](const std::string& text) { server.Log(text); });
    // Reached only when Run did not throw, so after a port failure the client keeps its earlier
    // outcome; success clears what a previous row left.
    ClientInfo& client = server.Current();
    client.outcome = 0;
    client.outcome_message.clear();
    call.Respond(wire::EncodeNumbers(numbers));
  };
  return def;
}

}  // namespace

// The outcome and message are stored before the switch, so a result that becomes a Failure is
// already recorded on the client, while a failure thrown by Run leaves the client as it was.
// Differs is returned as an answer, with outcome 1, not thrown as an error.
ActionValues RunRow(BoardServer& server, BoardService& board, const Invocation& invocation) {
  const auto io = IoOf(board);
  ActionValues values;
  board.Run(
      std::string(invocation.action->name), [&] { values = Execute(invocation, io); },
      [&server](const std::string& text) { server.Log(text); });
  ClientInfo& client = server.Current();
  client.outcome = values.outcome == Outcome::Differs ? 1 : 0;
  client.outcome_message = values.message;
  switch (values.outcome) {
    case Outcome::Done:
    case Outcome::Differs: return values;
    case Outcome::NothingRead: throw Failure{wire::kNothingReadError, values.message};
    case Outcome::FileError:
    case Outcome::BadFile:
    case Outcome::Stopped: break;  // the server reads no file and stops no action
  }
  throw Failure{scpi::kExecutionError, values.message};
}

namespace {

// How a parameter is written on the wire.
std::string ParameterForm(const Argument& argument) {
  switch (argument.kind) {
    case ArgKind::Hex:
    case ArgKind::Decimal:
      // A label N with limits 0 and 7 gives N (0..7); without a label the range is left out.
      return argument.label.empty()
                 ? "N"
                 : std::string(argument.label) + " (" + std::to_string(argument.low) + ".." +
                       std::to_string(argument.high) + ")";
    case ArgKind::OnOff:
      return argument.python == PythonForm::KeywordKept ? "ON|OFF|KEEP" : "ON|OFF";
    case ArgKind::Choice: {
      std::string text;
      // The opening quote goes with the first choice and the closing one after the loop, so the
      // choices a and b come out as "a|b".
      for (const auto c : argument.choices) text += (text.empty() ? "\"" : "|") + std::string(c);
      return text + "\"";
    }
    case ArgKind::Flags: return "\"FLAG,...\"|\"+FLAG,-FLAG,...\"|\"none\"";
    case ArgKind::FileToRead:
      return argument.file == FileKind::Smem ? "\"NAME\",VALUE,..." : "\"NAME\",ADDRESS,VALUE,...";
    case ArgKind::FileToWrite: return {};
  }
  return {};
}

}  // namespace

std::string CommandsManual() {
  std::string page;
  for (const Action* action : Actions()) {
    std::vector<std::string> parameters;
    for (const auto& argument : action->arguments) {
      // A file to write has an empty form and is left out, since it is no parameter on the wire.
      if (const std::string form = ParameterForm(argument); !form.empty())
        parameters.push_back(form);
    }
    std::string text =
        "As qv4183ctl " + std::string(action->name) + ": " + std::string(action->help);
    if (action->save) {
      text += " The answer is what the file holds, " +
              std::string(action->save->high ? "the values" : "address,value pairs") +
              "; the client writes the file.";
      // The same test by which ChipPartCommand accepts locations, so the manual and the command
      // agree.
      if (action->save->high) {
        parameters.push_back("[FIRST[,LAST]]");
        text += " FIRST[,LAST] (" + std::to_string(action->save->low) + ".." +
                std::to_string(action->save->high) + ") reads those locations instead of " +
                std::to_string(action->save->first) + ".." + std::to_string(action->save->last) +
                ".";
      }
    }
    if (action->changes_chip) text += " Refused under another client's lock.";
    std::string joined;
    for (const auto& p : parameters) joined += (joined.empty() ? "" : ",") + p;
    page += ".TP\n.B " + RoffText(wire::HeaderOf(*action)) +
            (joined.empty() ? "" : " \\fI" + RoffText(joined) + "\\fR") + "\n" + RoffText(text) +
            "\n";
  }
  for (const Action* action : Actions()) {
    if (action->common_header.empty()) continue;
    page += ".TP\n.B " + RoffText(action->common_header) + "\nThe same as \\fB" +
            RoffText(wire::HeaderOf(*action)) + "\\fR.\n";
  }
  return page;
}

std::vector<scpi::CommandDef> CatalogueCommands(BoardServer& server, BoardService& board) {
  std::vector<scpi::CommandDef> commands;
  for (const Action* action : Actions()) {
    commands.push_back(action->save ? ChipPartCommand(server, board, *action)
                                    : RowCommand(server, board, *action));
  }
  // A row that is also a common command ("*RST"), which takes no parameters.
  for (const Action* action : Actions()) {
    // A row with arguments is passed over, because this handler supplies none. The returned values
    // are dropped, but RunRow still records the outcome and throws on an error.
    if (!action->common_header.empty() && action->arguments.empty()) {
      commands.push_back({std::string(action->common_header), 0, 0,
                          [&server, &board, action](Call&) {
                            RunRow(server, board, {action, {}, {}});
                          },
                          action->changes_chip});
    }
  }
  return commands;
}

}  // namespace qv::server
