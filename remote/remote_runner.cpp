/*
 * Puts a board server behind the same runner interface as a local port. RemoteRunner owns the
 * RemoteBoard and the session into which it replays, and passes both to each call. OpenBoardRunner
 * picks this runner or the local one.
 */
#include "remote/remote_runner.h"

namespace qv {

// The board connects first, because Serve needs the port and delay the server reported. `before`
// then sees the options exactly as the session will get them; they are a copy, so the caller's
// stay unchanged.
RemoteRunner::RemoteRunner(const RemoteOptions& remote, SessionOptions options,
                           const std::function<void(const SessionOptions&)>& before)
    : board_(std::make_unique<RemoteBoard>(remote)) {
  board_->Serve(options);
  if (before) before(options);
  session_ = std::make_unique<PortSession>(options);
}

RunnerRun RemoteRunner::RunAll(const std::string& label, const std::vector<Invocation>& invocations,
                               const ActionIo& io, const std::function<bool(std::size_t)>& before) {
  // Merges the rows into one result: `sent` and `port_failed` hold if they did for one row,
  // `all_ones` if it did for all, and the first fault is kept.
  RunnerRun result;
  // Each row is one unit on the server, replayed here under `label`.
  result.run.all_ones = !invocations.empty();
  for (std::size_t i = 0; i < invocations.size(); ++i) {
    if (before && !before(i)) break;
    ActionRun one = board_->Run(*session_, invocations[i], io, label);
    result.run.sent = result.run.sent || one.run.sent;
    if (!result.run.fault.Failed()) result.run.fault = one.run.fault;
    result.run.port_failed = result.run.port_failed || one.run.port_failed;
    result.run.all_ones = result.run.all_ones && one.run.all_ones;
    result.values.push_back(std::move(one.values));
    // The failing row's values are already in the list: if the second of three rows fails, there
    // are two.
    if (one.run.fault.Failed() || one.run.port_failed) break;
  }
  // `before` stopped the very first row, so the starting value true must not stand for rows that
  // did not run.
  if (result.values.empty()) result.run.all_ones = false;
  return result;
}

ActionResult RemoteRunner::RunOwn(const std::string& label, const std::function<void()>&) {
  throw RunnerError("\"" + label +
                    "\" runs only on the PC the board is plugged into, not on a board server's");
}

// The base address is ignored, since the server has its own port.
CheckReport RemoteRunner::Check(std::int16_t) {
  return board_->Check(*session_);
}

std::unique_ptr<BoardRunner> OpenBoardRunner(
    const SessionOptions& options, const std::optional<RemoteOptions>& remote,
    const std::function<void(const SessionOptions&)>& before) {
  if (remote) return std::make_unique<RemoteRunner>(*remote, options, before);
  if (before) before(options);
  return std::make_unique<LocalRunner>(std::make_unique<PortSession>(options));
}

}  // namespace qv
