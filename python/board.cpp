#include "python/board.h"

#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

#include "python/python_errors.h"
#include "remote/remote_options.h"
#include "remote/remote_runner.h"
#include "session/output_files.h"
#include "session/program_options.h"

namespace qv::py {
namespace {

// The files open boards write for the whole of their session: two boards
// on one trace would garble it.
struct OpenOutput {
  const Board* board;
  std::string path;
  const char* what;
};
std::mutex outputs_mutex;
std::vector<OpenOutput> open_outputs;

void Release(const Board* board) {
  std::lock_guard lock(outputs_mutex);
  std::erase_if(open_outputs, [&](const OpenOutput& o) { return o.board == board; });
}

}  // namespace

std::optional<std::string> Board::OutputInUse(const std::string& path) {
  std::lock_guard lock(outputs_mutex);
  for (const auto& o : open_outputs) {
    if (SameFile(o.path, path)) return std::string("a board (its ") + o.what + ")";
  }
  return std::nullopt;
}

int Checked(const char* what, int value, int low, int high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string(what) + " " + std::to_string(value) + " is outside " +
                                std::to_string(low) + ".." + std::to_string(high));
  }
  return value;
}

Board::Board(const BoardOptions& o, bool require_port) {
  if (o.port == "LPT1") {
    base_ = kLPT1;
  } else if (o.port == "LPT2") {
    base_ = kLPT2;
  } else {
    throw std::invalid_argument("port \"" + o.port + "\" must be \"LPT1\" or \"LPT2\"");
  }
  delay_ = static_cast<std::int16_t>(Checked("delay", o.delay, 1, SPIDelay));
  ProgramOptions options{{}, o.backend};
  for (const auto& given : o.backend) {
    if (const Failure problem = CheckBackendValue(*given.option, given.value); problem.Failed())
      throw std::invalid_argument(problem.message);
  }
  options.session.trace_path = o.trace.value_or("");
  options.session.vcd_path = o.vcd.value_or("");
  options.session.device_base = base_;
  options.session.delay = delay_;
  if (const Failure clash = CheckSessionOptions(options); clash.Failed())
    throw std::invalid_argument(InPythonTerms(clash.message));
  RemoteChoice remote;
  if (o.remote) {
    remote.remote.emplace();
    if (const Failure e = ParseRemote(*o.remote, *remote.remote); e.Failed()) {
      throw std::invalid_argument("remote " + e.message);
    }
  }
  remote.secret_file = o.secret_file.value_or("");
  if (o.timeout) {
    std::chrono::milliseconds timeout{};
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *o.timeout);
    if (!(*o.timeout >= 0.1 && *o.timeout <= 86400) || ParseTimeout(text, timeout).Failed())
      throw std::invalid_argument("Board(): timeout must be seconds from 0.1 to 86400");
    remote.timeout = timeout;
  }
  if (std::string clash = CheckRemoteOptions(remote, options, o.port != "LPT1").message;
      !clash.empty()) {
    // Python's names for the options.
    if (clash.rfind("--remote", 0) == 0) {
      clash =
          "remote= excludes the backend's keywords (simulate=, device=, ...), delay= and port=: "
          "the server "
          "chooses its port";
    }
    if (clash.rfind("--secret-file", 0) == 0) clash = "secret_file= goes with remote=";
    if (clash.rfind("--timeout", 0) == 0) clash = "timeout= goes with remote=";
    throw std::invalid_argument(clash);
  }
  // The paths are taken for this board just before its session makes the
  // files, so two boards never both write one.
  auto take_outputs = [this](const SessionOptions& session) {
    std::lock_guard outputs_lock(outputs_mutex);
    for (const auto& [path, what] :
         {std::pair{session.trace_path, "trace"}, {session.vcd_path, "waveform"}}) {
      for (const auto& o : open_outputs) {
        if (!path.empty() && SameFile(o.path, path)) {
          throw std::invalid_argument(std::string(what) + " " + path +
                                      " is in use by another board (its " + o.what +
                                      "): give each board its own file");
        }
      }
    }
    for (const auto& [path, what] :
         {std::pair{session.trace_path, "trace"}, {session.vcd_path, "waveform"}}) {
      if (!path.empty()) open_outputs.push_back({this, path, what});
    }
  };
  try {
    runner_ = OpenBoardRunner(options.session, remote.remote, take_outputs);
  } catch (const RunnerError& e) {
    Release(this);
    throw RemoteFailure(e.what());
  } catch (const std::invalid_argument&) {
    Release(this);
    throw;
  } catch (const FailureError& e) {  // the session's trace or waveform, its backend row
    Release(this);
    if (e.failure().bad_content) throw std::invalid_argument(InPythonTerms(e.what()));
    throw SystemError(InPythonTerms(e.what()), e.failure().error_number);
  } catch (const std::exception& e) {
    Release(this);
    throw SystemError(InPythonTerms(e.what()), 0);
  }
  delay_ = runner_->Session().Delay();
  if (!runner_->Session().Select(base_) && require_port) {
    const Failure error = runner_->Session().Error();
    runner_.reset();
    Release(this);
    throw SystemError(InPythonTerms(error.message), error.error_number, false);
  }
  io_ = {base_, delay_, runner_->Session().Describe(),
         std::string("qv4183 (Python) ") + QV_VERSION};
}

Board::~Board() {
  Release(this);
}

BoardRunner& Board::Runner() const {
  if (!runner_) throw BoardClosedError("the board is closed");
  return *runner_;
}

std::string Board::describe() const {
  return runner_ ? runner_->Session().Describe() : "closed";
}

ActionValues Board::Run(const Invocation& invocation, const std::function<bool(int)>& step) {
  std::lock_guard lock(mutex_);
  ActionIo io = io_;
  io.step = step;
  ActionRun run;
  try {
    run = Runner().Run(invocation, io);
  } catch (const RunnerError& e) {
    throw RemoteFailure(e.what());
  }
  if (run.run.fault.Failed()) {
    reported_ = run.run.fault.message;
    throw PortFault(run.run.fault.message);
  }
  if (run.values.outcome == Outcome::BadFile || run.values.outcome == Outcome::FileError)
    ThrowFileFailure(run.values);
  return run.values;
}

CheckReport Board::Check() {
  std::lock_guard lock(mutex_);
  try {
    return Runner().Check(base_);
  } catch (const RunnerError& e) {
    throw RemoteFailure(e.what());
  }
}

std::string Board::Raw(const std::string& message) {
  auto* remote = dynamic_cast<RemoteRunner*>(&Runner());
  if (!remote)
    throw std::invalid_argument(
        "query() and write() need a server's board (remote=): this "
        "board is on this machine");
  if (message.find_first_not_of(" \t") == std::string::npos)
    throw std::invalid_argument("the SCPI message is empty");
  if (message.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
    throw std::invalid_argument("the SCPI message must be one line, without a NUL");
  std::string upper = message;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("SYST") != std::string::npos && upper.find("TRAC") != std::string::npos)
    throw std::invalid_argument(
        "SYSTem:TRACe is the module's own: it brings the server's port "
        "operations into trace= and vcd=");
  std::lock_guard lock(mutex_);
  RemoteBoard::RawAnswer answer;
  try {
    answer = remote->Raw(message);
  } catch (const RemoteError& e) {
    throw RemoteFailure(e.what());
  }
  if (answer.run.fault.Failed()) {
    reported_ = answer.run.fault.message;
    throw PortFault(answer.run.fault.message);
  }
  if (!answer.errors.empty()) {
    const auto& [code, text] = answer.errors.front();
    throw ServerErrors("the board server " + remote->Server() + " answered " +
                           std::to_string(code) + ",\"" + text + "\" to " + message,
                       std::move(answer.errors));
  }
  return answer.response;
}

void Board::close() {
  std::lock_guard lock(mutex_);
  if (!runner_) return;
  const std::string closing = runner_->Session().Close().message;
  runner_.reset();
  Release(this);
  // A failure already raised by a call is not raised again.
  if (!closing.empty() && closing != reported_) throw PortFault(closing);
}

}  // namespace qv::py
