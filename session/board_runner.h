#pragma once
// Where the front ends' actions run: this process's own port, or a board
// server's board. A program chooses once, at start; the window, qv4183ctl,
// the Python module and the script runners then run every row of the
// catalogue, and the board check, through this one interface alike.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/action_catalogue.h"
#include "session/board_check.h"
#include "session/port_session.h"

namespace qv {

// The board could not be reached, the way to it failed part way, or the
// board refused what was asked (the message names where and why). What had
// been sent before stays sent; nothing is sent again by itself.
class RunnerError : public FailureError {
 public:
  using FailureError::FailureError;
  explicit RunnerError(const std::string& message) : FailureError(Failure{message}) {}
};

// What running rows came to: over all of them, and one set of values for
// each row that ran.
struct RunnerRun {
  ActionResult run;
  std::vector<ActionValues> values;
};

class BoardRunner {
 public:
  virtual ~BoardRunner() = default;

  // This side's session: its trace, waveform and observers show every
  // action (on a server's board, the wire as the server drove it).
  virtual PortSession& Session() = 0;

  // Runs `invocations` in order as one action labelled `label` (the row's
  // name when empty). `before(i)`, when given, is asked before row i, and
  // false stops there. Where the board is this process's, a row's steps
  // tell `io.step`; a server runs each row whole, and the rows after one
  // that met a fault are not sent. Throws RunnerError.
  virtual RunnerRun RunAll(const std::string& label, const std::vector<Invocation>& invocations,
                           const ActionIo& io,
                           const std::function<bool(std::size_t)>& before = {}) = 0;
  // One row, as RunAll runs it.
  ActionRun Run(const Invocation& invocation, const ActionIo& io, const std::string& label = {});
  // An action that is no row (the window's start-up write): only this
  // process's own port runs it; another board refuses it (RunnerError).
  virtual ActionResult RunOwn(const std::string& label, const std::function<void()>& action) = 0;
  // The board check of `base`, as `qv4183ctl check` makes it. Throws
  // RunnerError.
  virtual CheckReport Check(std::int16_t base) = 0;

  // The board server ("bench-pc:5025"), empty for this process's port. A
  // server's board is shared and set up already: a window does not reset it
  // at start, and the server's options choose its port.
  virtual std::string Server() const { return {}; }
  // The file a server's secret came from (empty: none), for a script that
  // reaches the same board: the file is named, the secret never written.
  virtual std::string SecretFilePath() const { return {}; }
  // False once the way to the board was lost: the next action connects again.
  virtual bool Connected() const { return true; }
};

// This process's own port, through `session`.
class LocalRunner final : public BoardRunner {
 public:
  explicit LocalRunner(PortSession& session) : session_(session) {}
  explicit LocalRunner(std::unique_ptr<PortSession> session)
      : owned_(std::move(session)), session_(*owned_) {}

  PortSession& Session() override { return session_; }
  RunnerRun RunAll(const std::string& label, const std::vector<Invocation>& invocations,
                   const ActionIo& io, const std::function<bool(std::size_t)>& before) override;
  ActionResult RunOwn(const std::string& label, const std::function<void()>& action) override;
  CheckReport Check(std::int16_t base) override;

 private:
  std::unique_ptr<PortSession> owned_;
  PortSession& session_;
};

}  // namespace qv
