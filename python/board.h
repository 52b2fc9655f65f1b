#pragma once
// The Python module's board: one session, one port or simulated chip, used
// by one thread at a time. Every method is a row of the action catalogue:
// its arguments are checked first, then it runs as one action of the
// session, like the qv4183ctl command of the same name.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/action_catalogue.h"
#include "session/board_check.h"
#include "session/board_runner.h"
#include "session/port_session.h"

namespace qv::py {

// A backend fault met while a call ran.
class PortFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The port cannot be used (`file` false), or a file cannot be opened:
// errno where known.
class SystemError : public std::runtime_error {
 public:
  SystemError(const std::string& message, int error_number, bool file = true)
      : std::runtime_error(message), error_number(error_number), file(file) {}
  int error_number;
  bool file;
};
// A call on a board after its close().
class BoardClosedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file that opened but does not parse (nothing was sent).
class ContentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
// A file's failure as Python is told it: ContentError when the content was
// at fault, else SystemError with its errno.
[[noreturn]] inline void ThrowFileFailure(const Failure& failure) {
  if (failure.bad_content) throw ContentError(failure.message);
  throw SystemError(failure.message, failure.error_number);
}

struct BoardOptions {
  std::string port = "LPT1";
  std::optional<std::string> trace, vcd;
  int delay = SPIDelay;
  std::vector<GivenBackendOption> backend;  // the backend rows' keywords given
  std::optional<std::string> remote;        // a qv4183-server, as ParseResource takes it
  std::optional<std::string> secret_file;
  std::optional<double> timeout;  // seconds
};

// The board server could not be reached, lost the connection, or refused.
class RemoteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server's error queue after a raw message: code and text of each.
class ServerErrors : public RemoteFailure {
 public:
  ServerErrors(const std::string& message, std::vector<std::pair<int, std::string>> errors)
      : RemoteFailure(message), errors(std::move(errors)) {}
  std::vector<std::pair<int, std::string>> errors;
};

class Board {
 public:
  // Throws std::invalid_argument for a bad option and SystemError when the
  // port cannot be used.
  // Throws std::invalid_argument too when its trace or waveform file is
  // one another open board writes.
  // Without `require_port` a port that cannot be used is no error: the
  // board is then open for its check only, which says why.
  explicit Board(const BoardOptions& options, bool require_port = true);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Runs a checked invocation as one action of this board's session;
  // `step` is told each step of a long action and may stop it.
  // Throws PortFault for a fault met meanwhile, SystemError for a file that
  // could not be read or written, ContentError for one that does not parse.
  ActionValues Run(const Invocation& invocation, const std::function<bool(int)>& step = {});
  // The board check, as `qv4183ctl check` makes it; RemoteFailure when a
  // board server cannot be reached.
  CheckReport Check();
  // Finishes the trace and waveform; raises PortFault for a failure no
  // call has raised yet.
  void close();

  // A program message of the caller's own on a server's board: the
  // response message ("" when no query answered). Throws ServerErrors for
  // what the server's error queue held after it, std::invalid_argument on
  // a board of this machine or for a message that is not one line.
  std::string Raw(const std::string& message);
  // "bench-pc:5025" of a server's board, empty for a board here; whether
  // it is connected now (a call after a lost connection connects again).
  std::string Server() const { return runner_ ? runner_->Server() : std::string(); }
  bool Connected() const { return runner_ && runner_->Connected(); }

  bool closed() const { return !runner_; }
  std::string describe() const;

  // "a board (its trace)" when an open board writes `path` for the whole
  // of its session (trace, waveform); nullopt when none does.
  static std::optional<std::string> OutputInUse(const std::string& path);

 private:
  BoardRunner& Runner() const;

  std::unique_ptr<BoardRunner> runner_;
  std::int16_t base_;
  std::int16_t delay_;
  ActionIo io_;  // where every call runs; the port's description is fixed once it is open
  std::mutex mutex_;
  std::string reported_;  // the fault a call has raised already
};

// Checks that `value` lies in [low, high]; throws std::invalid_argument
// (ValueError) naming it.
int Checked(const char* what, int value, int low, int high);

}  // namespace qv::py
