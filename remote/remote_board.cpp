/*
 * Runs board actions on a server and repeats the port operations it reports in the caller's local
 * session. Connect opens the channel and learns the server's port and delay, which Serve hands to
 * the session's options. Run and Check go through Send for one exchange and then through Replay,
 * which plays the captured operations into the session by way of replay_. Raw and Journal make
 * exchanges of their own under the same mutex. A failed exchange drops the connection, since
 * unread lines would be taken for the next answer; Send and Raw connect again when they find none,
 * Journal does not.
 */
#include "remote/remote_board.h"

#include "device/register_config.h"
#include "device/smem_file.h"
#include "remote/action_wire.h"
#include "remote/resource_string.h"
#include "remote/response_data.h"
#include "remote/scpi_connection.h"
#include "remote/secret_file.h"
#include "remote/vxi11_connection.h"
#include "scpi/scpi_text.h"

namespace qv {
namespace {

using scpi::ResponseError;

constexpr int kCommandProtected = -203;
constexpr int kExecutionError = -200;

// Elements come as code, text, code, text. Code 0 is the empty queue's entry and is dropped: 0,"No
// error" gives an empty list, while -200,"Execution error; x" gives one pair. A last element
// without a partner is ignored.
std::vector<std::pair<int, std::string>> Errors(const std::vector<std::string>& elements) {
  std::vector<std::pair<int, std::string>> errors;
  for (std::size_t i = 0; i + 1 < elements.size(); i += 2) {
    const int code = static_cast<int>(scpi::ParseInteger(elements[i]));
    if (code != 0) errors.emplace_back(code, scpi::ParseString(elements[i + 1]));
  }
  return errors;
}

// What follows the standard text: "Execution error; <detail>".
std::string Detail(const std::string& text) {
  // The first "; " splits, so a detail may contain further ones; a text without it is returned
  // whole.
  const auto at = text.find("; ");
  return at == std::string::npos ? text : text.substr(at + 2);
}

}  // namespace

// Writes just the server and the device, and only once the text has parsed: on a refusal `options`
// is unchanged, and its secret file and timeouts are left alone either way.
Failure ParseRemote(const std::string& text, RemoteOptions& options) {
  BoardResource resource;
  if (std::string e = ParseResource(text, resource); !e.empty()) return BadInput(std::move(e));
  options.server = resource.where;
  options.vxi11_device = resource.vxi11_device;
  return {};
}

RemoteBoard::RemoteBoard(const RemoteOptions& options) : options_(options) {
  // The secret must be in secret_ before Connect sends it. It stays there, so a later reconnect
  // does not read the file again.
  if (!options_.secret_file.empty()) {
    SecretFile file = ReadSecretFile(options_.secret_file);
    if (file.Failed()) throw RemoteError(Failure(file));
    secret_ = std::move(file.secret);
  }
  Connect();
}

RemoteBoard::~RemoteBoard() = default;

// The backend is a pointer to a member, so this board must outlive a session that uses these
// options.
void RemoteBoard::Serve(SessionOptions& options) {
  options.backend = &replay_;
  options.backend_description = port_;
  options.delay = delay_;
}

std::string RemoteBoard::Server() const {
  const auto& h = options_.server.host;
  // A colon in the host means an IPv6 address. The brackets keep it apart from the port: "::1"
  // with port 5025 becomes "[::1]:5025".
  const std::string host = h.find(':') != std::string::npos ? "[" + h + "]" : h;
  if (!options_.vxi11_device.empty())
    return "TCPIP::" + host + "::" + options_.vxi11_device + "::INSTR";
  return host + ":" + std::to_string(options_.server.port);
}

// The flag goes down before the channel is destroyed, so another thread asking Connected() does
// not see true for a channel that is already gone.
void RemoteBoard::Disconnect() {
  connected_ = false;
  connection_.reset();
}

// Works on a local channel and moves it into connection_ at the very end, so a throw on the way
// leaves the board disconnected. Apart from the constructor, callers hold exchange_.
void RemoteBoard::Connect() {
  Disconnect();
  std::unique_ptr<MessageChannel> connection;
  if (options_.vxi11_device.empty()) {
    connection = std::make_unique<ScpiConnection>(options_.server, options_.connect_timeout);
  } else {
    connection = std::make_unique<Vxi11Connection>(options_.server, options_.vxi11_device,
                                                   options_.connect_timeout);
  }
  const auto timeout = options_.connect_timeout;
  if (!secret_.empty()) {
    // As a block: any byte may stand in it, and nothing of it is parsed.
    connection->Send("SYSTem:PASSword:CENable " + scpi::DefiniteBlock(secret_), timeout);
    // The password command itself gives no answer, so the error queue tells whether it was
    // accepted.
    const auto refused =
        Errors(scpi::SplitResponse(connection->Query("SYSTem:ERRor:ALL?", timeout)).at(0));
    if (!refused.empty())
      throw RemoteError("the board server " + Server() +
                        " refused the secret: " + refused[0].second);
  }
  // SYSTem:ERRor:ALL? answers even before the secret: it stands in for the
  // answer a server that wants the secret does not give.
  connection->Send("*CLS;:SYSTem:TRACe ON;:SYSTem:PORT?;:SYSTem:DELay?", timeout);
  // Two messages are now under way but one line is read. When all went well it holds port and
  // delay, and the error queue's line is still to come; otherwise it is the error queue's line
  // itself, with a single unit.
  const auto first = scpi::SplitResponse(connection->Query("SYSTem:ERRor:ALL?", timeout));
  if (first.size() != 2) {
    const auto errors = Errors(first.at(0));
    throw RemoteError("the board server " + Server() + " refused the connection: " +
                      (errors.empty() ? std::string("no answer") : errors[0].second) +
                      (secret_.empty() ? " (it wants the secret: --secret-file)" : ""));
  }
  port_ = scpi::ParseString(first[0].at(0));
  delay_ = static_cast<std::int16_t>(scpi::ParseInteger(first[1].at(0)));
  // Reads the line still owed for the SYSTem:ERRor:ALL? above. Left unread, it would be taken for
  // the answer to the first action.
  const auto errors = Errors(scpi::SplitResponse(connection->Receive(timeout)).at(0));
  if (!errors.empty()) throw RemoteError("the board server " + Server() + ": " + errors[0].second);
  connection_ = std::move(connection);
  connected_ = true;
}

// Scales the wait by the memory locations the file arguments stand for. The division is by whole
// numbers, so fewer than 16 locations add nothing. A register file of 64 settings counts as 16
// locations, which gives 1 + 16 / 16 = 2 times the base: 20 s for 10 s.
std::chrono::milliseconds AnswerTimeout(const RemoteOptions& options,
                                        const Invocation& invocation) {
  const Action& action = *invocation.action;
  std::size_t locations = 0;
  for (std::size_t i = 0; i < action.arguments.size(); ++i) {
    const Argument& argument = action.arguments[i];
    // A file saved: as long as a whole SMEM file (a configuration takes less).
    if (argument.kind == ArgKind::FileToWrite) locations += kSmemFileLocations;
    const auto* file =
        i < invocation.args.size() ? std::get_if<FileValue>(&invocation.args[i]) : nullptr;
    // The size is known only once the file has been read, which is why Run fills in the content
    // before it asks for this timeout.
    if (argument.kind != ArgKind::FileToRead || !file || !file->content) continue;
    if (const auto* smem = std::get_if<SmemParse>(&file->content->parsed)) {
      locations += smem->values.size();
    } else if (const auto* config = std::get_if<RegisterFile>(&file->content->parsed)) {
      locations += config->settings.size() / 4;
    }
  }
  return options.answer_timeout * static_cast<long>(1 + locations / 16);
}

// Makes one exchange under the mutex. A unit that ran gives two lines: its answer (for a query),
// outcome, errors and capture in the first, the marker's "1" in the second. A unit that failed
// gives the marker first, and errors and capture are then asked for separately, leaving `answer`
// empty and `outcome` 0.
RemoteBoard::Exchange RemoteBoard::Send(const std::string& unit, bool query,
                                        std::chrono::milliseconds timeout,
                                        const std::string& name) {
  const std::lock_guard lock(exchange_);
  if (!connection_) Connect();
  Exchange exchange;
  bool sent = false;
  // Errors and capture are neighbours in both kinds of line, but at different positions. A missing
  // unit makes at() throw out_of_range, which is handled below.
  auto tail = [&](const std::vector<std::vector<std::string>>& units, std::size_t at) {
    exchange.errors = Errors(units.at(at));
    exchange.actions = ParseCapture(scpi::ParseBlock(units.at(at + 1).at(0)));
  };
  try {
    // *OPC? follows as a marker: when the unit fails, the rest of its
    // message does not run, and the marker's "1" comes first.
    connection_->Send(unit + ";:SYSTem:OUTCome?;:SYSTem:ERRor:ALL?;:SYSTem:TRACe:DATA?", timeout);
    // Decides what a lost connection means: before this point the error goes on unchanged, after
    // it the caller is told that the action may have run.
    sent = true;
    connection_->Send("*OPC?", timeout);
    const std::string line = connection_->Receive(timeout);
    // A message that ran has at least outcome, errors and capture in its line, so a bare "1"
    // cannot be its response, even when the query's own answer is 1.
    if (line == "1") {
      tail(
          scpi::SplitResponse(connection_->Query("SYSTem:ERRor:ALL?;:SYSTem:TRACe:DATA?", timeout)),
          0);
      return exchange;
    }
    const auto units = scpi::SplitResponse(line);
    std::size_t at = 0;
    // A query's answer comes first and moves the rest up by one: outcome, errors and capture are
    // units 1, 2 and 3 instead of 0, 1 and 2.
    if (query) exchange.answer = units.at(at++);
    const auto& outcome = units.at(at++);
    exchange.outcome = static_cast<int>(scpi::ParseInteger(outcome.at(0)));
    exchange.message = scpi::ParseString(outcome.at(1));
    tail(units, at);
    // The marker has to be consumed here even though its value is known, or the next exchange
    // would read it as its own failure.
    if (connection_->Receive(timeout) != "1")
      throw ResponseError("the server's answers are out of step");
  } catch (const std::out_of_range&) {
    // An exception thrown from one handler is not caught by the handlers beside it, so each
    // disconnects for itself.
    Disconnect();
    throw ResponseError("the board server " + Server() + " answered fewer items than asked");
  } catch (const ConnectionLost& lost) {
    Disconnect();  // the next action connects again
    if (!sent) throw;
    // It reached the server: whether it ran is not known. The connection
    // was reset, and the server runs nothing more of what it queued.
    const std::string after = " after " + name + " was sent: it may have run";
    switch (lost.cause) {
      case ConnectionLost::Cause::Closed:
        throw RemoteError("the board server " + Server() + " closed the connection" + after);
      case ConnectionLost::Cause::Silent:
        throw RemoteError("the board server " + Server() + " gave " + lost.why + after +
                          " (a longer --timeout or timeout= waits longer)");
      case ConnectionLost::Cause::Failed: break;
    }
    throw RemoteError("the connection to the board server " + Server() + " failed (" + lost.why +
                      ")" + after);
  } catch (const RemoteError&) {
    // ConnectionLost is a RemoteError too, so its handler has to stand before this one. Malformed
    // answers end up here.
    Disconnect();
    throw;
  }
  return exchange;
}

// Plays each captured action as one local.Run and returns the result of the last. With nothing
// captured, an empty action is still run, so the session has an entry under `label`.
ActionResult RemoteBoard::Replay(PortSession& local, const std::vector<ReplayedAction>& actions,
                                 const std::string& label, bool relabel) {
  if (actions.empty()) return local.Run(label, [] {});
  ActionResult result;
  for (const auto& action : actions) {
    result = local.Run(relabel ? label : action.label, [&] { replay_.Play(action.ops); });
  }
  return result;
}

// Reads the files still to be loaded, sends the row, replays what the server did, and then turns
// errors and answer into the row's values. Faults come back in the result; refusals and connection
// failures are thrown.
ActionRun RemoteBoard::Run(PortSession& local, const Invocation& given, const ActionIo& io,
                           const std::string& label) {
  const Action& action = *given.action;
  const std::string name(action.name);
  const std::string shown = label.empty() ? name : label;
  ActionRun result;
  // A file an earlier command of the chain wrote is read now, as its turn comes.
  Invocation invocation = given;
  for (std::size_t i = 0; i < action.arguments.size() && i < invocation.args.size(); ++i) {
    auto* f = std::get_if<FileValue>(&invocation.args[i]);
    // Content that is already there is used as it is, so a file the caller has read is not read
    // twice.
    if (action.arguments[i].kind != ArgKind::FileToRead || !f || f->content) continue;
    if (const Failure refused = ReadFileArgument(action.arguments[i], *f); refused.Failed()) {
      // Nothing has been sent at this point; the empty action gives the session its entry for the
      // row all the same.
      result.run = local.Run(shown, [] {});
      result.values = ActionValues::Of(
          {}, refused.bad_content ? Outcome::BadFile : Outcome::FileError, refused.message);
      return result;
    }
  }
  // Points into the local copy `invocation`, whose content was filled in above, not into `given`.
  // With several file arguments the last one counts.
  const FileValue* file = nullptr;
  for (const auto& v : invocation.args) {
    if (const auto* f = std::get_if<FileValue>(&v)) file = f;
  }
  // The server's answer: nullopt when it ended in an error, which is then
  // in `result` (a fault, nothing read) or thrown (a refusal).
  auto exchange_with_server = [&]() -> std::optional<Exchange> {
    Exchange exchange = Send(wire::ProgramUnit(invocation), wire::IsQuery(action),
                             AnswerTimeout(options_, invocation), name);
    // Replayed before the errors are looked at, so the operations that led up to a fault still
    // show in the local session.
    result.run = Replay(local, exchange.actions, shown, !label.empty());
    // Every branch leaves the lambda, so the first error in the queue decides.
    for (const auto& [code, text] : exchange.errors) {
      if (code == wire::kNothingReadError) {
        result.values = ActionValues::Of({}, Outcome::NothingRead, Detail(text));
        return std::nullopt;
      }
      if (code == kExecutionError) {
        // A fault the replay itself met is kept; the server's detail fills in only when there is
        // none.
        if (!result.run.fault.Failed()) result.run.fault.message = Detail(text);
        result.run.port_failed = true;  // what the action read is not the chip's
        return std::nullopt;
      }
      throw RemoteRefusal("the board server " + Server() + " refused " + name + ": " + text);
    }
    if (!exchange.answer && wire::IsQuery(action))
      throw ResponseError("the board server gave no answer to " + name);
    return exchange;
  };
  if (action.save) {
    // The row's own file part, as a local save runs it: the target checked
    // before anything is sent, the numbers from the server's answer, the
    // file written here.
    const bool started = SaveRowFile(
        action, file->path, io,
        [&]() -> std::optional<std::vector<int>> {
          // On nullopt the lambda has already put the fault or the NothingRead outcome into
          // `result`.
          const auto exchange = exchange_with_server();
          if (!exchange) return std::nullopt;
          return wire::DecodeNumbers(*exchange->answer);
        },
        result.values);
    if (!started) result.run = local.Run(shown, [] {});
    return result;
  }
  const auto answered = exchange_with_server();
  if (!answered) return result;
  const Exchange& exchange = *answered;
  if (exchange.answer) result.values = wire::DecodeValues(action, *exchange.answer);
  // Only 1 changes the outcome; with another number the one from the decoded values stands.
  if (exchange.outcome == 1) result.values.outcome = Outcome::Differs;
  result.values.message = exchange.message;
  // Notes on the lines a file load left out come from reading the file, here.
  if (file && file->content) {
    if (const auto* config = std::get_if<RegisterFile>(&file->content->parsed)) {
      for (std::size_t i = 0; i < action.results.size() && i < result.values.values.size(); ++i) {
        if (action.results[i].kind == ValueKind::Notes) result.values.values[i] = config->skipped;
      }
    }
  }
  return result;
}

// Sends the check query and replays it. A protected-command error is thrown as a refusal; another
// error becomes the single finding, and the report returns with its initial verdict.
CheckReport RemoteBoard::Check(PortSession& local) {
  const Exchange exchange = Send("SYSTem:CHECk?", true, options_.answer_timeout, "check");
  const ActionResult run = Replay(local, exchange.actions, "Check Connection", false);
  CheckReport report;
  for (const auto& [code, text] : exchange.errors) {
    if (code == kCommandProtected)
      throw RemoteRefusal("the board server " + Server() + " refused check: " + text);
    report.findings.push_back(Detail(text));
    return report;
  }
  const auto& answer = exchange.answer.value();
  const long verdict = scpi::ParseInteger(answer.at(0));
  // 0 is an answering board, 3 is no board, and the remaining numbers count as a port error.
  report.verdict = verdict == 0   ? CheckReport::Verdict::Answers
                   : verdict == 3 ? CheckReport::Verdict::NoBoard
                                  : CheckReport::Verdict::PortError;
  // The texts of the findings start at the third item; the first is the verdict.
  for (std::size_t i = 2; i < answer.size(); ++i)
    report.findings.push_back(scpi::ParseString(answer[i]));
  if (run.fault.Failed()) report.findings.push_back(run.fault.message);
  return report;
}

RemoteBoard::RawAnswer RemoteBoard::Raw(PortSession& local, const std::string& message) {
  const std::lock_guard lock(exchange_);
  if (!connection_) Connect();
  const auto timeout = options_.answer_timeout;
  RawAnswer raw;
  // Each message gets one response line or none: the caller's (when a
  // query of it answered), then ours, the only one that ends in a block
  // (SYSTem:TRACe:DATA? is the one query answering a block, and the caller
  // may not send it).
  auto ours = [](const std::vector<std::vector<std::string>>& units) {
    // The second unit must open with '#', the start of a block such as #15hello: one length digit,
    // five bytes.
    return units.size() == 2 && !units[1].empty() && !units[1][0].empty() && units[1][0][0] == '#';
  };
  try {
    connection_->Send(message, timeout);
    // Asked as a message of its own, so it is answered even when the caller's message fails, and
    // its queue then holds that message's errors.
    connection_->Send("SYSTem:ERRor:ALL?;:SYSTem:TRACe:DATA?", timeout);
    std::string line = connection_->Receive(timeout);
    auto units = scpi::SplitResponse(line);
    // A first line that is not ours is the caller's response, and ours must follow directly.
    if (!ours(units)) {
      raw.response = line;
      units = scpi::SplitResponse(connection_->Receive(timeout));
      if (!ours(units)) throw ResponseError("the server's answers are out of step");
    }
    raw.errors = Errors(units[0]);
    const auto actions = ParseCapture(scpi::ParseBlock(units[1].at(0)));
    raw.run = Replay(local, actions, "SCPI " + message, true);
  } catch (const std::out_of_range&) {
    Disconnect();
    throw ResponseError("the board server " + Server() + " answered fewer items than asked");
  } catch (const RemoteError&) {
    Disconnect();
    throw;
  }
  return raw;
}

JournalPage RemoteBoard::Journal(std::uint64_t since) {
  const std::lock_guard lock(exchange_);
  if (!connection_)
    throw ConnectionLost(ConnectionLost::Cause::Closed, "not connected",
                         "the connection to the board server " + Server() +
                             " is gone: the next action connects again");
  try {
    // Numbers above kJournalLatest are sent as kJournalLatest.
    const std::string line = connection_->Query(
        "SYSTem:JOURnal? " + std::to_string(std::min<std::uint64_t>(since, kJournalLatest)),
        options_.answer_timeout);
    const auto units = scpi::SplitResponse(line);
    // The answer must be exactly one unit of one item, the block that ParseJournal reads.
    if (units.size() != 1 || units[0].size() != 1)
      throw ResponseError("the board server " + Server() + " answered its journal out of form");
    return ParseJournal(scpi::ParseBlock(units[0][0]));
  } catch (const RemoteError&) {
    Disconnect();
    throw;
  }
}

}  // namespace qv
