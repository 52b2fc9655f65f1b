#pragma once
// A board server's board behind the front ends' one runner: every row runs
// on the server, and this side's session replays what it sent there.

#include <memory>
#include <optional>

#include "remote/remote_board.h"
#include "session/board_runner.h"

namespace qv {

class RemoteRunner final : public BoardRunner {
 public:
  // Connects (RemoteError), then makes this side's session from `options`
  // (its trace and waveform; the port is the server's), after `before`
  // when given, which may refuse the options by throwing.
  RemoteRunner(const RemoteOptions& remote, SessionOptions options,
               const std::function<void(const SessionOptions&)>& before = {});

  PortSession& Session() override { return *session_; }
  RunnerRun RunAll(const std::string& label, const std::vector<Invocation>& invocations,
                   const ActionIo& io, const std::function<bool(std::size_t)>& before) override;
  ActionResult RunOwn(const std::string& label, const std::function<void()>& action) override;
  CheckReport Check(std::int16_t base) override;
  std::string Server() const override { return board_->Server(); }
  std::string SecretFilePath() const override { return board_->SecretFilePath(); }
  bool Connected() const override { return board_->Connected(); }
  // A program message of the caller's own (RemoteBoard::Raw), replayed
  // into this side's session.
  RemoteBoard::RawAnswer Raw(const std::string& message) { return board_->Raw(*session_, message); }
  // The server's journal from entry `since` on; nothing reaches the session.
  JournalPage Journal(std::uint64_t since) { return board_->Journal(since); }

 private:
  std::unique_ptr<RemoteBoard> board_;
  std::unique_ptr<PortSession> session_;
};

// The runner the options choose: a board server's when `remote` is given,
// else this process's own port. `before` is told the session's options
// just before the session is made (and may refuse them by throwing).
// Throws RemoteError when the server cannot be reached, and what
// PortSession throws.
std::unique_ptr<BoardRunner> OpenBoardRunner(
    const SessionOptions& options, const std::optional<RemoteOptions>& remote,
    const std::function<void(const SessionOptions&)>& before = {});

}  // namespace qv
