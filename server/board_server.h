#pragma once
// The board server's network side: one listening socket and its clients in
// one poll() loop that never waits for the board. Each complete program
// message goes to the scheduler, which runs it on the board's thread one
// unit at a time, in turn with the other clients' units; its answer comes
// back when its last unit has run. The secret, the lock and the limits are
// kept here; the commands come from the caller.
//
// A client that resets its connection (or whose connection fails) has its
// queued units cancelled; one that ends it in order (shutdown, close) still
// has what it sent run and answered. On Stop() the server takes no new
// connection and reads nothing more; the running unit ends and is
// answered, units queued that reach the board are refused (-310 "the
// server stops"), those answered from the server's own state still answer,
// and Run() returns once the answers are out, or after `stop_grace`.
//
// Limits (ServerLimits): a program message of at most message_bytes (longer
// ones are dropped with -363), at most `clients` connections (more are
// closed at once, logged), a client silent for `idle` is closed, a query
// left without its newline for `terminator` is dropped with -420, a client
// that has not given the secret within `secret` is closed, as is one after
// secret_tries messages that failed before it, and responses waiting
// unread beyond output_bytes are dropped with -410 when the client sends
// its next message without having read them. The idle and newline timers
// stand still while the client's work waits for or holds the board. A
// message that has held the board for `message_time` runs no further unit
// (-200, the count of units left out).
//
// Clients that have not given the secret (yet) are at most `strangers`,
// from one address at most `strangers_per_source`, as sshd's MaxStartups: a
// new connection beyond either takes the place of a client without the
// secret, the one connected longest from the address with the most of
// them (from its own address when that is over its count), never one
// whose message waits for or holds the board (it may be the secret) and
// never a client that gave the secret. With every place taken so, and when
// all `clients` places are, the new connection is closed at once (logged).
//
// A wrong secret makes its source address wait (SecretBackoff, `backoff`):
// that address's clients without the secret have their messages held and
// its new connections are closed until the wait ends. Their messages go to
// the board one at a time per address, each after the one before has
// ended, so that guesses sent ahead (in one write or on several
// connections) wait like those sent later. Log lines about
// clients without the secret are rate-limited, with a count of those
// dropped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "scpi/interpreter.h"
#include "scpi/message_framer.h"
#include "server/board_journal.h"
#include "server/door.h"
#include "server/log_limiter.h"
#include "server/operation_capture.h"
#include "server/scheduler.h"
#include "server/secret_backoff.h"

namespace qv::server {

// What the answers of one program message may come to together, its first
// answer aside (-225 past it).
inline constexpr std::size_t kMessageAnswerLimit = 4 * 1024 * 1024;

struct ServerLimits {
  std::size_t message_bytes = 64 * 1024;
  std::size_t clients = 16;
  std::size_t strangers = 10;  // clients without the secret
  std::size_t strangers_per_source = 4;
  std::chrono::milliseconds idle{std::chrono::minutes(10)};
  std::chrono::milliseconds terminator{std::chrono::seconds(5)};
  std::chrono::milliseconds secret{std::chrono::seconds(10)};
  std::size_t output_bytes = 1024 * 1024;
  int secret_tries = 3;
  std::chrono::milliseconds message_time{std::chrono::seconds(60)};
  std::chrono::milliseconds stop_grace{std::chrono::seconds(5)};
  BackoffRules backoff;
};

struct ServerConfig {
  std::string listen = "127.0.0.1:5025";
  std::optional<std::string> secret;  // required of every client when set
  ServerLimits limits;
  // What times the units against message_time; tests give one of their own.
  std::function<std::chrono::steady_clock::time_point()> board_clock =
      std::chrono::steady_clock::now;
  // What times the socket clients' limits (idle, newline, secret, the
  // back-off, the log's rate and the pause when descriptors run out); tests
  // give one of their own and call TimeMoved(). The other doors and the
  // stop's grace keep the same time.
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// What the commands may know of the client they run for.
struct ClientInfo {
  std::uint64_t id = 0;
  std::string peer;               // "127.0.0.1:40212"
  bool capture = false;           // the client asked for the port operations of its actions
  CapturedOperations operations;  // those of its actions since it last asked for them
  // How its last catalogue action ended: 0 done, 1 a comparison found differences.
  int outcome = 0;
  std::string outcome_message;
};

class BoardServer : public UnitPath {
 public:
  using Extras = std::function<std::vector<scpi::CommandDef>(BoardServer&)>;
  // `extras`: the board's commands, made once; they may call Current().
  BoardServer(ServerConfig config, std::ostream& log, const Extras& extras);
  ~BoardServer();
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  // Binds and listens; empty when all is well, else why not. Logs
  // "listening on ADDRESS" (the port the system chose when 0 was asked).
  std::string Listen();
  // The address listened on, "127.0.0.1:5025".
  const std::string& Address() const { return address_; }
  // Serves until Stop(); returns after closing every client.
  void Run();
  // Safe from another thread and from a signal handler.
  void Stop();
  // For a clock that moves only when told (a test's): returns once the loop
  // has looked at every client's limits, the log's, the doors' and, while
  // it stops, the grace, with the clock's present time; then each door's
  // own threads (Door::TimeMoved).
  // From another thread than Run()'s.
  void TimeMoved();
  // Told of the client before each of its units runs, and null after, on
  // the board's thread.
  void OnMessage(std::function<void(ClientInfo*)> hook) { on_message_ = std::move(hook); }

  // The client whose unit is running (valid inside a command, which runs
  // on the board's thread).
  ClientInfo& Current();
  // Takes the lock for the current client: whether it holds it now.
  bool RequestLock();
  // Empty when the current client held the lock and gave it up, else why not.
  std::string ReleaseLock();
  // The address of the client holding the lock, empty when none does.
  std::string LockOwner() const;
  // A line for the log, with the current client's address.
  void Log(const std::string& text);

  // The back-off after wrong secrets, for a door that checks the secret
  // itself (any thread): when `source` may try again, and a wrong secret
  // from it (how long it waits).
  std::chrono::steady_clock::time_point SecretAllowedAt(const std::string& source) const;
  std::chrono::milliseconds SecretFailed(const std::string& source);
  // What ran on the board, from every door.
  BoardJournal& Journal() { return journal_; }
  // Told of the lock's holder ("" for none) each time it changes, on the
  // thread that changed it; set before Run(), must not wait.
  void OnLockChange(std::function<void(const std::string& holder)> hook) {
    on_lock_change_ = std::move(hook);
  }

  // Another door's sockets join the loop; it must outlive Run().
  void AddDoor(Door& door) { doors_.push_back(&door); }
  // The clients of other doors (UnitPath): no socket, the same turns,
  // secret, lock and limits as the raw socket's.
  std::optional<std::uint64_t> Open(const std::string& peer, Hooks hooks) override;
  void Close(std::uint64_t id, const std::string& why) override;
  void Finish(std::uint64_t id, const std::string& why) override;
  bool Authenticated(std::uint64_t id) const override;
  void Send(std::uint64_t id, std::string_view bytes, bool end) override;
  void Clear(std::uint64_t id) override;
  void Collect(std::uint64_t id) override;
  bool Busy(std::uint64_t id) const override;
  bool Full(std::uint64_t id) const override;
  std::uint8_t StatusByte(std::uint64_t id, bool message_available) override;
  void Interrupted(std::uint64_t id) override;
  void Supersede(std::uint64_t id, bool told) override;
  bool Lock(std::uint64_t id) override;
  bool Unlock(std::uint64_t id) override;
  bool LockedByOther(std::uint64_t id) const override;
  void Log(std::uint64_t id, const std::string& text) override;

 private:
  struct Client;
  struct MessageRun;
  void Accept();
  void RefuseWithoutDescriptor();
  void ReadFrom(const std::shared_ptr<Client>& client);
  void Submit(const std::shared_ptr<Client>& client, scpi::FramedMessage message,
              std::optional<scpi::ErrorEntry> error = std::nullopt);
  bool Step(Client& client, MessageRun& run);
  void Finish(Client& client, MessageRun& run, JobEnd end);
  void TakeAnswers(Client& client);
  void WriteTo(Client& client);
  void CheckDeadlines(const std::shared_ptr<Client>& client,
                      std::chrono::steady_clock::time_point now, bool busy);
  void Drop(Client& client, const std::string& why);
  void FinishStopping();
  // The lock for the client: whether it holds it now (on either thread).
  bool TakeLock(const Client& client);
  // Frees the lock when client `id` holds it (logged for `client` when
  // given): whether it did.
  bool FreeLock(std::uint64_t id, const Client* client);
  // Appends the doors' descriptors to `fds`: where each door's begin, and
  // their end; `wake_at` comes no later than any door's deadline.
  std::vector<std::size_t> WatchDoors(std::vector<pollfd>& fds,
                                      std::chrono::steady_clock::time_point& wake_at);
  void ServeDoors(std::span<const pollfd> fds, const std::vector<std::size_t>& first,
                  std::chrono::steady_clock::time_point now);
  // A round of the loop begins (`doors_due`: TimeMoved asked the doors to
  // look at the time), and its limits have been looked at.
  std::uint64_t BeginRound(bool& doors_due);
  void RoundChecked(std::uint64_t round);
  // poll() on `fds` (the wake pipe first, drained) for at most `wait`;
  // false when poll() failed.
  bool PollFor(std::vector<pollfd>& fds, std::chrono::steady_clock::duration wait);
  void Wake();
  std::optional<scpi::Failure> Gate(Client& client, const scpi::CommandDef& def);
  void LogFor(const Client& client, const std::string& text);
  void LogLine(const std::string& line);
  std::shared_ptr<Client> Find(std::uint64_t id) const;
  std::shared_ptr<Client> NewClient(int fd, const std::string& peer);
  void Take(const std::shared_ptr<Client>& client, std::vector<scpi::FramedMessage>& complete);
  void LogStranger(const std::string& text);
  // Room for a new client from `source` (`stranger`: without the secret
  // yet): empty when there is or was made, else why not.
  std::string MakeRoom(const std::string& source, bool stranger);
  void WrongSecret(Client& client);
  std::chrono::steady_clock::time_point AllowedAt(const std::string& source,
                                                  std::chrono::steady_clock::time_point now) const;
  bool MayRun(const Client& client, std::chrono::steady_clock::time_point now) const;
  // A message read (or an error found) for the client: to the scheduler, or
  // held for its turn.
  void Queue(const std::shared_ptr<Client>& client, scpi::FramedMessage message,
             std::optional<scpi::ErrorEntry> error = std::nullopt);
  // Whether a message of a client without the secret from `source` is
  // queued or running.
  bool Weighing(const std::string& source) const;
  // Hands held messages on whose turn has come; `wake_at` no later than the
  // next wait's end.
  void DispatchHeld(std::chrono::steady_clock::time_point now,
                    std::chrono::steady_clock::time_point& wake_at);
  void Journaled(const Client& client, const scpi::UnitReport& report);
  void LockChanged(const std::string& holder);

  ServerConfig config_;
  std::ostream& log_;
  std::mutex log_mutex_;
  std::unique_ptr<scpi::CommandSet> commands_;
  std::function<void(ClientInfo*)> on_message_;
  std::function<void(const std::string&)> on_lock_change_;
  BoardJournal journal_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int spare_ = -1;  // kept for the day the descriptor table is full
  bool listener_paused_ = false;
  std::chrono::steady_clock::time_point paused_at_;
  std::string address_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::vector<Door*> doors_;
  Client* current_ = nullptr;  // the board's thread's
  std::uint64_t next_id_ = 1;
  std::uint64_t turns_ = 0;        // strangers' messages handed on, for their turns
  mutable std::mutex lock_mutex_;  // the lock is asked for on the board's thread, freed on both
  std::uint64_t lock_owner_ = 0;
  std::string lock_peer_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> refusing_{false};  // the server stops: units that reach the board are refused
  std::atomic<std::size_t> refused_{0};
  mutable std::mutex backoff_mutex_;  // a wrong secret is met on the board's thread
  SecretBackoff backoff_;
  LogLimiter stranger_log_;  // under log_mutex_
  // Rounds of the loop begun, and the last whose limits were looked at.
  std::mutex round_mutex_;
  std::condition_variable round_checked_;
  std::uint64_t rounds_begun_ = 0;
  std::uint64_t round_checked_at_ = 0;
  bool doors_due_ = false;
  // Last, so that it stops (and ends its jobs) before what they use goes.
  std::unique_ptr<Scheduler> scheduler_;
};

}  // namespace qv::server
