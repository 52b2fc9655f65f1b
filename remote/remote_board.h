#pragma once
// A board on a board server, for the front ends' --remote: each action of
// the catalogue runs on the server, and its port operations come back and
// are replayed as one action of the caller's own session, so that --trace,
// --vcd and the SPI log show the wire as the server drove it. Results,
// outcomes and messages are the row's own, as a local run gives them.
//
// A connection that fails is an error (RemoteError) and never a hang:
// every answer has a time limit. The next action connects again; an action
// is never sent twice.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remote/journal_reading.h"
#include "remote/message_channel.h"
#include "remote/net_address.h"
#include "remote/remote_error.h"
#include "remote/replay_backend.h"
#include "session/action_catalogue.h"
#include "session/board_check.h"

namespace qv {

struct RemoteOptions {
  HostPort server;
  std::string vxi11_device;  // the VXI-11 device ("inst0"); empty: the raw socket
  std::string secret_file;   // empty: the server asks for none
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // How long a short action's answer may take (--timeout, timeout=); an
  // action that touches more memory locations waits as much again for every
  // 16 (an SMEM load of 132 about nine times as long).
  std::chrono::milliseconds answer_timeout{std::chrono::seconds(10)};
};

// The wait for `invocation`'s answer under `options`.
std::chrono::milliseconds AnswerTimeout(const RemoteOptions& options, const Invocation& invocation);

// The server refused the action: the lock of another client, no secret,
// a command it does not know. Nothing was run.
class RemoteRefusal : public RemoteError {
 public:
  using RemoteError::RemoteError;
};

// A server as --remote and remote= take it (ParseResource's forms);
// empty when all is well.
Failure ParseRemote(const std::string& text, RemoteOptions& options);

class RemoteBoard {
 public:
  // Reads the secret file and connects; throws RemoteError.
  explicit RemoteBoard(const RemoteOptions& options);
  ~RemoteBoard();

  // What serves the server's port: "LPT1 0x378, simulated QV4183".
  const std::string& Describe() const { return port_; }
  std::int16_t Delay() const { return delay_; }
  // "bench-pc:5025", "TCPIP::bench-pc::inst0::INSTR".
  std::string Server() const;
  // The file the secret was read from (empty: none), for a script that
  // reaches the same server: the file is named, the secret never written.
  const std::string& SecretFilePath() const { return options_.secret_file; }
  // Any thread: Journal() may be asked on another thread than the actions.
  bool Connected() const { return connected_; }

  // Sets `options` for the caller's session: the replay as its backend,
  // described as the server's port, with the server's delay count.
  void Serve(SessionOptions& options);

  // Runs `invocation` on the server and replays its operations into
  // `local` (a session Serve() set up). Throws RemoteError when the server
  // cannot be reached or the connection fails, RemoteRefusal when it
  // refuses. `label` names the action in `local` (the row's name when
  // empty; the window uses its captions).
  ActionRun Run(PortSession& local, const Invocation& invocation, const ActionIo& io,
                const std::string& label = {});
  // The board check on the server, replayed as "Check Connection".
  CheckReport Check(PortSession& local);

  // A program message of the caller's own (one line: a command this class
  // does not wrap, never SYSTem:TRACe, which is ours), its port operations replayed into `local` as
  // "SCPI <message>". The response message (empty when no query answered)
  // and the server's error queue read after it (code, text; none when
  // all went well). Throws RemoteError when the connection fails.
  struct RawAnswer {
    std::string response;
    std::vector<std::pair<int, std::string>> errors;
    ActionResult run;
  };
  RawAnswer Raw(PortSession& local, const std::string& message);

  // The server's journal from entry `since` on (SYSTem:JOURnal?): a query
  // answered from the server's own state, which touches no chip and sends
  // nothing to `local`. Throws RemoteError as Run does, and when the
  // connection is gone: it never connects again by itself. It may run on
  // another thread than the rest: one exchange on the connection at a time,
  // so an action asked meanwhile waits for the journal's answer.
  JournalPage Journal(std::uint64_t since);

 private:
  void Connect();
  void Disconnect();
  // Sends `unit` with the outcome, errors and operations asked after it.
  struct Exchange {
    std::optional<std::vector<std::string>> answer;  // the unit's answer, when a query answered
    int outcome = 0;
    std::string message;
    std::vector<std::pair<int, std::string>> errors;  // code, text, as SYSTem:ERRor:ALL? gave them
    std::vector<ReplayedAction> actions;
  };
  // `name` says in an error what was sent.
  Exchange Send(const std::string& unit, bool query, std::chrono::milliseconds timeout,
                const std::string& name);
  // `label` for an action the server did not run; `relabel`: for each one.
  ActionResult Replay(PortSession& local, const std::vector<ReplayedAction>& actions,
                      const std::string& label, bool relabel);

  RemoteOptions options_;
  std::string secret_;
  std::mutex exchange_;  // held over each exchange on the connection
  std::unique_ptr<MessageChannel> connection_;
  std::atomic<bool> connected_ = false;
  ReplayBackend replay_;
  std::string port_;
  std::int16_t delay_ = 0;
};

}  // namespace qv
