#include "server/board_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "remote/net_address.h"
#include "remote/secret_file.h"
#include "remote/tcp_connect.h"
#include "scpi/message_framer.h"
#include "scpi/scpi_text.h"

namespace qv::server {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadChunk = 64 * 1024;
// A client being closed gets this long to take what it was sent last.
constexpr auto kCloseGrace = std::chrono::seconds(2);
// Lines about clients without the secret: a burst of 40, then 10 a second.
constexpr int kStrangerLogBurst = 40;
constexpr int kStrangerLogRate = 10;

}  // namespace

// A client's state. The event loop's: the connection, its input and
// output and timers. The board's thread's: the interpreter (error queue,
// status), the info the commands see, the failed tries. Between the two:
// `answers` and `close_asked` under `mutex`, and the atomics.
struct BoardServer::Client {
  Client(int fd, std::string peer, const scpi::CommandSet& commands, std::size_t limit)
      : fd(fd), source(SourceOf(peer)), framer(limit), interpreter(commands) {
    info.peer = std::move(peer);
    // One query's answer (a whole trace) may be long; many in one message
    // would otherwise be held whole until the last has run.
    interpreter.LimitResponse(kMessageAnswerLimit);
  }
  ~Client() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
  std::string source;  // the peer's address without its port
  ClientInfo info;
  scpi::MessageFramer framer;
  scpi::Interpreter interpreter;
  // Read and not yet handed to the scheduler: a stranger's wait their turn
  // (see DispatchHeld), with an error found by the loop in its place.
  struct Held {
    scpi::FramedMessage message;
    std::optional<scpi::ErrorEntry> error;
  };
  std::deque<Held> held;
  std::size_t held_bytes = 0;
  std::uint64_t last_turn = 0;  // when a message of its was last handed on as a stranger's
  std::deque<std::string> output;
  std::size_t output_bytes = 0;  // in `output`, less what of its front was sent
  std::size_t front_sent = 0;
  std::atomic<bool> authenticated{false};
  std::atomic<std::size_t> queued_bytes{0};  // of its messages not yet ended
  int failed_tries = 0;
  bool peer_done = false;  // the client sent its last byte
  std::string done_why;    // logged as it closes when its door finished it
  bool closing = false;    // no more input; closed once the output is out
  bool closed = false;
  UnitPath::Hooks hooks;  // set for another door's client, which has no socket
  // Its status byte as the board's thread last left it, without and with
  // a message available, for a door to read at any time.
  std::atomic<std::uint8_t> status_byte{0}, status_byte_available{0};
  void PublishStatus() {
    status_byte = interpreter.Status().StatusByte(false);
    status_byte_available = interpreter.Status().StatusByte(true);
  }
  Clock::time_point connected, last_input, last_byte, closing_since;
  std::mutex mutex;
  std::deque<std::string> answers;  // ended messages' responses, for the loop to send
  struct Ended {
    std::uint64_t message;
    std::string response;
    bool cancelled;
  };
  std::deque<Ended> ended;  // for a door told of every message (Hooks::ended)
  // Set once when another door opens it, then only read.
  bool every_message = false;
  std::function<void(std::uint64_t, std::size_t, std::size_t)> progress;
  std::uint64_t submitted = 0;  // the loop's: messages handed to the scheduler
  // Under `mutex`: the answers of its messages up to this number are
  // dropped as they end (Supersede), with -410 once up to `interrupted_through`.
  std::uint64_t superseded = 0, interrupted_through = 0;
  bool close_asked = false;  // too many tries without the secret
};

// A program message as the scheduler runs it.
struct BoardServer::MessageRun {
  scpi::FramedMessage message;
  std::uint64_t number = 0;               // among its client's messages, from 1
  std::size_t units = 0;                  // in all, once read
  bool interrupted = false;               // answers left unread were dropped before it
  std::optional<scpi::ErrorEntry> error;  // found by the event loop, queued in turn
  bool started = false;
  scpi::MessageRun run;
};

BoardServer::BoardServer(ServerConfig config, std::ostream& log, const Extras& extras)
    : config_(std::move(config)),
      log_(log),
      backoff_(config_.limits.backoff),
      stranger_log_(kStrangerLogBurst, kStrangerLogRate) {
  std::vector<scpi::CommandDef> commands = scpi::StatusCommands();
  commands.push_back({"SYSTem:PASSword[:CENable]", 1, 1,
                      [this](scpi::Call& call) {
                        Client& client = *current_;
                        const std::string& given = call.Bytes(0, "the secret");
                        if (!config_.secret) return;  // nothing asked: any secret does
                        if (!SameSecret(given, *config_.secret)) {
                          WrongSecret(client);
                          throw scpi::Failure{scpi::kIllegalParameterValue, "the secret is wrong"};
                        }
                        const bool first = !client.authenticated;
                        client.authenticated = true;
                        if (first) LogFor(client, "secret accepted");
                        client.interpreter.QuoteHeaders(true);
                      },
                      false, true, true});
  commands.push_back({"SYSTem:LOCK:REQuest?", 0, 0,
                      [this](scpi::Call& call) { call.Respond(RequestLock() ? "1" : "0"); }, false,
                      false, true});
  commands.push_back({"SYSTem:LOCK:RELease", 0, 0,
                      [this](scpi::Call&) {
                        if (const std::string why = ReleaseLock(); !why.empty()) {
                          throw scpi::Failure{scpi::kExecutionError, why};
                        }
                      },
                      false, false, true});
  commands.push_back({"SYSTem:JOURnal?", 1, 1,
                      [this](scpi::Call& call) {
                        const int since = call.Integer(0, "since", 0, 2147483647);
                        call.Respond(scpi::DefiniteBlock(
                            journal_.Text(static_cast<std::uint64_t>(since), current_->info.id)));
                      },
                      false, false, true});
  commands.push_back({"SYSTem:LOCK:OWNer?", 0, 0,
                      [this](scpi::Call& call) { call.Respond("\"" + LockOwner() + "\""); }, false,
                      false, true});
  if (extras) {
    for (auto& c : extras(*this)) commands.push_back(std::move(c));
  }
  commands_ = std::make_unique<scpi::CommandSet>(std::move(commands));
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  scheduler_ = std::make_unique<Scheduler>(config_.limits.message_time, config_.board_clock,
                                           [this] { Wake(); });
}

BoardServer::~BoardServer() {
  scheduler_.reset();  // its jobs end before the clients and commands they use
  clients_.clear();
  for (const int fd : {listener_, wake_[0], wake_[1], spare_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string BoardServer::Listen() {
  if (wake_[0] < 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  HostPort where;
  if (std::string e = ParseHostPort(config_.listen, std::nullopt, where); !e.empty())
    return "--listen " + e;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  if (const int rc = ::getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return "--listen " + config_.listen + ": not a numeric address (" + ::gai_strerror(rc) + ")";
  }
  const bool loopback = IsLoopback(found->ai_addr);
  if (!loopback && !config_.secret) {
    ::freeaddrinfo(found);
    return "--listen " + config_.listen +
           " is not a loopback address: give --secret-file, which every client must then send";
  }
  listener_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  std::string error;
  const int one = 1;
  if (listener_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
  } else if (::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
             ::bind(listener_, found->ai_addr, found->ai_addrlen) != 0 ||
             ::listen(listener_, 16) != 0) {
    error = "cannot listen on " + config_.listen + ": " + std::strerror(errno);
  }
  ::freeaddrinfo(found);
  if (!error.empty()) return error;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  address_ = AddressText(reinterpret_cast<sockaddr*>(&bound));
  log_ << "qv4183-server: listening on " << address_
       << (config_.secret ? " (clients must send the secret)" : "") << std::endl;
  return {};
}

void BoardServer::Stop() {
  stopping_ = true;
  Wake();
}

void BoardServer::TimeMoved() {
  {
    std::unique_lock lock(round_mutex_);
    // The next round reads the clock after this call.
    const std::uint64_t round = rounds_begun_ + 1;
    doors_due_ = true;
    Wake();
    round_checked_.wait(lock, [&] { return round_checked_at_ >= round; });
  }
  // The doors' own threads, once the loop has looked.
  for (Door* door : doors_) door->TimeMoved();
}

std::uint64_t BoardServer::BeginRound(bool& doors_due) {
  std::lock_guard lock(round_mutex_);
  doors_due = std::exchange(doors_due_, false);
  return ++rounds_begun_;
}

void BoardServer::RoundChecked(std::uint64_t round) {
  {
    std::lock_guard lock(round_mutex_);
    round_checked_at_ = round;
  }
  round_checked_.notify_all();
}

void BoardServer::Wake() {
  const char byte = 1;
  if (wake_[1] >= 0) [[maybe_unused]]
    const auto n = ::write(wake_[1], &byte, 1);
}

ClientInfo& BoardServer::Current() {
  return current_->info;
}

bool BoardServer::RequestLock() {
  return TakeLock(*current_);
}

std::string BoardServer::ReleaseLock() {
  return FreeLock(current_->info.id, current_) ? "" : "this client does not hold the lock";
}

bool BoardServer::TakeLock(const Client& client) {
  std::unique_lock lock(lock_mutex_);
  if (lock_owner_ != 0 && lock_owner_ != client.info.id) return false;
  const bool taken = lock_owner_ == 0;
  lock_owner_ = client.info.id;
  lock_peer_ = client.info.peer;
  lock.unlock();
  if (taken) {
    LogFor(client, "took the lock");
    LockChanged(client.info.peer);
  }
  return true;
}

bool BoardServer::FreeLock(std::uint64_t id, const Client* client) {
  {
    std::lock_guard lock(lock_mutex_);
    if (lock_owner_ != id || id == 0) return false;
    lock_owner_ = 0;
    lock_peer_.clear();
  }
  if (client) LogFor(*client, "released the lock");
  LockChanged({});
  return true;
}

std::string BoardServer::LockOwner() const {
  std::lock_guard lock(lock_mutex_);
  return lock_peer_;
}

void BoardServer::Log(const std::string& text) {
  if (current_) {
    LogFor(*current_, text);
  } else {
    LogLine("qv4183-server: " + text);
  }
}

void BoardServer::LogFor(const Client& client, const std::string& text) {
  if (!client.authenticated) {
    LogStranger(client.info.peer + ": " + text);
    return;
  }
  LogLine("qv4183-server: " + client.info.peer + ": " + text);
}

void BoardServer::LogLine(const std::string& line) {
  // Both threads log: one line at a time.
  std::lock_guard lock(log_mutex_);
  log_ << line << std::endl;
}

void BoardServer::LogStranger(const std::string& text) {
  const auto now = config_.clock();
  std::lock_guard lock(log_mutex_);
  if (const std::string note = stranger_log_.DroppedNote(now); !note.empty()) {
    log_ << "qv4183-server: " << note << std::endl;
  }
  if (stranger_log_.Allow(now)) log_ << "qv4183-server: " << text << std::endl;
}

void BoardServer::WrongSecret(Client& client) {
  std::unique_lock lock(backoff_mutex_);
  const auto wait = backoff_.Failed(client.source, config_.clock());
  lock.unlock();
  if (wait.count() > 0) {
    LogFor(client, "wrong secret: " + client.source + " waits " + Seconds(wait));
  }
}

Clock::time_point BoardServer::AllowedAt(const std::string& source, Clock::time_point now) const {
  std::lock_guard lock(backoff_mutex_);
  return backoff_.AllowedAt(source, now);
}

Clock::time_point BoardServer::SecretAllowedAt(const std::string& source) const {
  return AllowedAt(source, config_.clock());
}

std::chrono::milliseconds BoardServer::SecretFailed(const std::string& source) {
  std::lock_guard lock(backoff_mutex_);
  return backoff_.Failed(source, config_.clock());
}

bool BoardServer::MayRun(const Client& client, Clock::time_point now) const {
  return client.authenticated || AllowedAt(client.source, now) <= now;
}

void BoardServer::Accept() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        RefuseWithoutDescriptor();
        if (!listener_paused_) continue;
      }
      return;  // EAGAIN, or no descriptor even for the spare: wait for a client to go
    }
    const std::string text = AddressText(reinterpret_cast<sockaddr*>(&peer));
    const auto now = config_.clock();
    if (const auto at = AllowedAt(SourceOf(text), now); config_.secret && at > now) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now);
      LogStranger(text + ": refused: a wrong secret came from this address; it may try again in " +
                  Seconds(left));
      ::close(fd);
      continue;
    }
    if (const std::string full = MakeRoom(SourceOf(text), config_.secret.has_value());
        !full.empty()) {
      LogStranger(text + ": refused: " + full);
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one,
                 sizeof one);  // answers are short: no waiting to fill a segment
    clients_.push_back(NewClient(fd, text));
  }
}

std::string BoardServer::MakeRoom(const std::string& source, bool stranger) {
  const auto& limits = config_.limits;
  std::size_t connected = 0, strangers = 0;
  std::map<std::string, std::size_t> from;  // strangers by address
  for (const auto& c : clients_) {
    if (c->closed) continue;
    ++connected;
    if (c->authenticated) continue;
    ++strangers;
    ++from[c->source];
  }
  const std::string all = std::to_string(limits.clients) + " clients are connected already";
  if (!config_.secret) return connected >= limits.clients ? all : std::string();
  const bool over_source = stranger && from[source] + 1 > limits.strangers_per_source;
  const bool over_strangers = stranger && strangers + 1 > limits.strangers;
  if (!over_source && !over_strangers && connected < limits.clients) return {};
  // The place of a client without the secret: one that has waited longest,
  // from the address with the most (this one's own when it has too many).
  // One whose message is queued or running may be giving the secret.
  std::shared_ptr<Client> leaves;
  const auto now = config_.clock();
  for (const auto& c : clients_) {
    if (c->closed || c->authenticated || scheduler_->Busy(c->info.id)) continue;
    // Held only for its address's turn, it waits for the board as well.
    if (!c->held.empty() && MayRun(*c, now)) continue;
    if (over_source && c->source != source) continue;
    if (!leaves || from[c->source] > from[leaves->source] ||
        (from[c->source] == from[leaves->source] && c->connected < leaves->connected)) {
      leaves = c;
    }
  }
  if (!leaves) {
    if (over_source) {
      return std::to_string(limits.strangers_per_source) +
             " clients without the secret are connected from " + source + " already";
    }
    if (over_strangers) {
      return std::to_string(limits.strangers) + " clients without the secret are connected already";
    }
    return all;
  }
  Drop(*leaves, "closed: a new connection took its place (" + std::to_string(from[leaves->source]) +
                    " clients without the secret from " + leaves->source + ", " +
                    std::to_string(strangers) + " in all)");
  return {};
}

void BoardServer::RefuseWithoutDescriptor() {
  // The spare makes room to take the connection and close it at once: the
  // peer hears so, and the listener does not stay readable, waking poll()
  // without end. Without even the spare, the listener is left unwatched
  // until a client goes (or a second has passed).
  if (spare_ >= 0) ::close(spare_);
  spare_ = -1;
  const int refused = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (refused >= 0) {
    // Logged before the peer hears of it, so that the log is never behind.
    LogStranger("refused a connection: no descriptor is free (" + std::to_string(clients_.size()) +
                " clients)");
    ::close(refused);
  }
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (refused < 0 || spare_ < 0) {
    listener_paused_ = true;
    paused_at_ = config_.clock();
  }
}

std::shared_ptr<BoardServer::Client> BoardServer::NewClient(int fd, const std::string& peer) {
  auto client = std::make_shared<Client>(fd, peer, *commands_, config_.limits.message_bytes);
  client->info.id = next_id_++;
  client->authenticated = !config_.secret;
  client->interpreter.QuoteHeaders(client->authenticated);
  client->PublishStatus();
  client->connected = client->last_input = client->last_byte = config_.clock();
  LogFor(*client, "connected");
  return client;
}

std::shared_ptr<BoardServer::Client> BoardServer::Find(std::uint64_t id) const {
  for (const auto& c : clients_) {
    if (c->info.id == id && !c->closed) return c;
  }
  return nullptr;
}

std::optional<std::uint64_t> BoardServer::Open(const std::string& peer, Hooks hooks) {
  if (stopping_) {
    LogLine("qv4183-server: " + peer + ": refused: the server stops");
    return std::nullopt;
  }
  const auto now = config_.clock();
  if (const auto at = AllowedAt(SourceOf(peer), now); config_.secret && at > now) {
    LogStranger(peer + ": refused: a wrong secret came from this address; it may try again in " +
                Seconds(std::chrono::ceil<std::chrono::milliseconds>(at - now)));
    return std::nullopt;
  }
  const bool stranger = config_.secret && !hooks.authenticated;
  if (const std::string full = MakeRoom(SourceOf(peer), stranger); !full.empty()) {
    LogStranger(peer + ": refused: " + full);
    return std::nullopt;
  }
  auto client = NewClient(-1, peer);
  if (hooks.authenticated && !client->authenticated) {
    client->authenticated = true;
    client->interpreter.QuoteHeaders(true);
    LogFor(*client, "secret accepted by its door");
  }
  client->every_message = static_cast<bool>(hooks.ended);
  client->progress = hooks.progress;
  client->hooks = std::move(hooks);
  clients_.push_back(client);
  return client->info.id;
}

void BoardServer::Close(std::uint64_t id, const std::string& why) {
  if (const auto client = Find(id)) {
    client->hooks = {};  // the door knows
    Drop(*client, why);
  }
}

void BoardServer::Finish(std::uint64_t id, const std::string& why) {
  const auto client = Find(id);
  if (!client || client->closing) return;
  client->hooks = {};
  if (!scheduler_->Busy(id)) {
    Drop(*client, why);  // nothing left to run: its lock is free at once
    return;
  }
  client->hooks.deliver = [](std::string) {};  // no one reads them now
  client->peer_done = true;
  client->done_why = why;
  client->framer.DropPending();  // a message it never ended is not one
}

void BoardServer::Send(std::uint64_t id, std::string_view bytes, bool end) {
  const auto client = Find(id);
  if (!client || client->closing) return;
  client->last_input = client->last_byte = config_.clock();
  std::vector<scpi::FramedMessage> complete;
  client->framer.Feed(bytes, complete);
  // The END that came with the last byte is the message's terminator.
  if (end && ((!bytes.empty() && bytes.back() != '\n') || client->framer.Pending() > 0)) {
    client->framer.Feed("\n", complete);
  }
  Take(client, complete);
}

void BoardServer::Clear(std::uint64_t id) {
  if (const auto client = Find(id)) {
    // Its queued units end unrun (a running one ends whole); what it had
    // sent and not ended, and answers not yet taken, go too.
    scheduler_->Cancel(id);
    client->framer.DropPending();
    client->held.clear();
    client->held_bytes = 0;
    std::lock_guard lock(client->mutex);
    // A door told of every message hears of those that ended all the same.
    client->answers.clear();
    // The answer of a message running now goes as it ends, without -410: a
    // clear is no interrupted query.
    client->superseded = client->interrupted_through = client->submitted;
  }
}

void BoardServer::Collect(std::uint64_t id) {
  if (const auto client = Find(id)) TakeAnswers(*client);
}

bool BoardServer::Authenticated(std::uint64_t id) const {
  const auto client = Find(id);
  return client && client->authenticated;
}

bool BoardServer::Busy(std::uint64_t id) const {
  const auto client = Find(id);
  if (!client) return false;
  if (scheduler_->Busy(id) || !client->held.empty()) return true;
  // Answers of messages that ran, not yet handed to the client's door: a
  // status byte read now would say no message is available.
  std::lock_guard lock(client->mutex);
  return !client->answers.empty();
}

bool BoardServer::Full(std::uint64_t id) const {
  const auto client = Find(id);
  return client && client->queued_bytes + client->held_bytes >= config_.limits.message_bytes;
}

std::uint8_t BoardServer::StatusByte(std::uint64_t id, bool message_available) {
  const auto client = Find(id);
  if (!client) return 0;
  return (message_available ? client->status_byte_available : client->status_byte).load();
}

void BoardServer::Interrupted(std::uint64_t id) {
  // Queued in its turn, as the client's own errors are.
  if (const auto client = Find(id)) {
    Queue(client, {},
          scpi::ErrorEntry{scpi::kQueryInterrupted, "answers left unread were dropped"});
  }
}

void BoardServer::Supersede(std::uint64_t id, bool told) {
  const auto client = Find(id);
  if (!client) return;
  bool interrupt = false;
  {
    std::lock_guard lock(client->mutex);
    // Held messages are numbered in their turn, after those submitted.
    client->superseded = client->submitted + client->held.size();
    interrupt = !told && !client->answers.empty();  // ended, not yet collected
    if (told || interrupt) client->interrupted_through = client->superseded;
    client->answers.clear();
  }
  if (interrupt) Interrupted(id);
}

bool BoardServer::Lock(std::uint64_t id) {
  const auto client = Find(id);
  return client && client->authenticated && TakeLock(*client);
}

bool BoardServer::Unlock(std::uint64_t id) {
  return FreeLock(id, Find(id).get());
}

bool BoardServer::LockedByOther(std::uint64_t id) const {
  std::lock_guard lock(lock_mutex_);
  return lock_owner_ != 0 && lock_owner_ != id;
}

void BoardServer::Log(std::uint64_t id, const std::string& text) {
  if (const auto client = Find(id)) LogFor(*client, text);
}

void BoardServer::ReadFrom(const std::shared_ptr<Client>& shared) {
  Client& client = *shared;
  char buffer[kReadChunk];
  const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    Drop(client, std::string("connection failed: ") + std::strerror(errno));
    return;
  }
  if (n == 0) {
    // The rest of what it sent still runs, and its answers still go out.
    client.peer_done = true;
    client.framer.DropPending();
    return;
  }
  client.last_input = client.last_byte = config_.clock();
  std::vector<scpi::FramedMessage> complete;
  client.framer.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), complete);
  Take(shared, complete);
  if (client.framer.BlockTooLong() && !client.peer_done) {
    // Said at once rather than waiting for bytes that may never come. The
    // stream cannot be followed past the block, so nothing more is read;
    // the messages whole before it still run and are answered.
    Queue(
        shared, {},
        scpi::ErrorEntry{scpi::kInputBufferOverrun,
                         "a block longer than the " + std::to_string(config_.limits.message_bytes) +
                             " bytes a message may hold: the connection is closed"});
    LogFor(client, "closing: a block longer than a message may be");
    client.peer_done = true;
    client.done_why = "closed after a block longer than a message may be";
    client.framer.DropPending();
  }
}

void BoardServer::Take(const std::shared_ptr<Client>& client,
                       std::vector<scpi::FramedMessage>& complete) {
  for (auto& m : complete) Queue(client, std::move(m));
}

void BoardServer::Queue(const std::shared_ptr<Client>& client, scpi::FramedMessage message,
                        std::optional<scpi::ErrorEntry> error) {
  // A stranger's messages (any may be a guess at the secret) wait here for
  // their turn; so does all that follows one still waiting.
  if (client->held.empty()) {
    if (client->authenticated) {
      Submit(client, std::move(message), std::move(error));
      return;
    }
    if (MayRun(*client, config_.clock()) && !Weighing(client->source)) {
      // Its turn is now: on the board's queue before a new connection is
      // taken, it keeps its place (MakeRoom).
      client->last_turn = ++turns_;
      Submit(client, std::move(message), std::move(error));
      return;
    }
  }
  client->held_bytes += message.text.size() + 1;
  client->held.push_back({std::move(message), std::move(error)});
}

bool BoardServer::Weighing(const std::string& source) const {
  return std::any_of(clients_.begin(), clients_.end(), [&](const auto& c) {
    return !c->closed && !c->authenticated && c->source == source && scheduler_->Busy(c->info.id);
  });
}

void BoardServer::DispatchHeld(Clock::time_point now, Clock::time_point& wake_at) {
  // A stranger's message goes to the board only when its address may try
  // again and no other stranger's message from the address is queued or
  // running: a guess is weighed once the one before it has failed and made
  // the address wait, however many were sent ahead or on how many
  // connections. The address's strangers take turns.
  std::set<std::string> weighing;
  std::vector<std::shared_ptr<Client>> waiting;
  for (const auto& c : clients_) {
    if (c->closed) continue;
    if (!c->authenticated && scheduler_->Busy(c->info.id)) weighing.insert(c->source);
    if (!c->held.empty() && !c->closing) waiting.push_back(c);
  }
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const auto& a, const auto& b) { return a->last_turn < b->last_turn; });
  for (const auto& c : waiting) {
    if (c->authenticated) {
      // It gave the secret while the rest waited: all of it goes, in order.
      for (auto& h : c->held) Submit(c, std::move(h.message), std::move(h.error));
      c->held.clear();
      c->held_bytes = 0;
      continue;
    }
    if (!MayRun(*c, now)) {
      wake_at = std::min(wake_at, AllowedAt(c->source, now));
      continue;
    }
    if (!weighing.insert(c->source).second) continue;  // the loop wakes as that one ends
    c->last_turn = ++turns_;
    Client::Held h = std::move(c->held.front());
    c->held.pop_front();
    c->held_bytes -= h.message.text.size() + 1;
    Submit(c, std::move(h.message), std::move(h.error));
  }
}

std::optional<scpi::Failure> BoardServer::Gate(Client& client, const scpi::CommandDef& def) {
  if (!client.authenticated && !def.open) {
    return scpi::Failure{scpi::kCommandProtected,
                         "send the secret first (SYSTem:PASSword:CENable)"};
  }
  if (refusing_ && !def.instant) {
    ++refused_;
    return scpi::Failure{scpi::kSystemError, "the server stops: this unit did not run"};
  }
  if (def.changes_chip) {
    std::lock_guard lock(lock_mutex_);
    if (lock_owner_ != 0 && lock_owner_ != client.info.id) {
      return scpi::Failure{scpi::kCommandProtected,
                           "the board is locked by " + lock_peer_ + "; queries still answer"};
    }
  }
  return std::nullopt;
}

void BoardServer::Submit(const std::shared_ptr<Client>& shared, scpi::FramedMessage message,
                         std::optional<scpi::ErrorEntry> error) {
  Client& client = *shared;
  auto run = std::make_shared<MessageRun>();
  run->error = std::move(error);
  TakeAnswers(client);
  // Answers the client has let pile up unread: 488.2's interrupted query.
  if (client.output_bytes > config_.limits.output_bytes) {
    while (client.output.size() > (client.front_sent ? 1u : 0u)) {
      client.output_bytes -= client.output.back().size();
      client.output.pop_back();
    }
    run->interrupted = true;
  }
  client.queued_bytes += message.text.size() + 1;
  run->message = std::move(message);
  run->number = ++client.submitted;
  Job job;
  job.step = [this, shared, run] { return Step(*shared, *run); };
  job.finish = [this, shared, run](JobEnd end) { Finish(*shared, *run, end); };
  scheduler_->Submit(client.info.id, std::move(job));
}

bool BoardServer::Step(Client& client, MessageRun& run) {
  auto& status = client.interpreter.Status();
  if (!run.started) {
    run.started = true;
    if (run.interrupted) status.Push(scpi::kQueryInterrupted, "answers left unread were dropped");
    if (run.error) status.Push(run.error->code, run.error->detail);
    if (run.message.overrun) {
      status.Push(scpi::kInputBufferOverrun, "a message longer than " +
                                                 std::to_string(config_.limits.message_bytes) +
                                                 " bytes was dropped");
      run.run.Fail();
      return false;
    }
    client.interpreter.Prepare(run.message.text, run.run);
    run.units = run.run.Remaining();
    if (run.run.Done()) return false;
  }
  current_ = &client;
  if (on_message_) on_message_(&client.info);
  const bool more = client.interpreter.Step(
      run.run, [&](const scpi::CommandDef& def) { return Gate(client, def); },
      [&](const scpi::UnitReport& report) { Journaled(client, report); });
  if (on_message_) on_message_(nullptr);
  current_ = nullptr;
  client.PublishStatus();
  // Told of each unit that ran to its end, so the last count is what ran.
  if (client.progress && run.units > 1 && !run.run.Failed()) {
    client.progress(run.number, run.units - run.run.Remaining(), run.units);
  }
  return more;
}

void BoardServer::Journaled(const Client& client, const scpi::UnitReport& report) {
  // What the server answers from its own state (the error queue, the
  // lock, the journal itself, the secret) is the client's own business;
  // a stranger's refused units are nobody's.
  if (report.def.instant || !client.authenticated) return;
  journal_.Add(client.info.id, client.info.peer, UnitText(report.unit),
               report.error ? scpi::FormatError(*report.error) : report.response.value_or(""));
}

void BoardServer::LockChanged(const std::string& holder) {
  if (on_lock_change_) on_lock_change_(holder);
}

void BoardServer::Finish(Client& client, MessageRun& run, JobEnd end) {
  client.queued_bytes -= run.message.text.size() + 1;
  // The scheduler wakes the loop once the job has ended.
  if (end == JobEnd::Cancelled) {
    // Nobody waits for its answer, unless the door is told of every message.
    if (client.every_message) {
      std::lock_guard lock(client.mutex);
      client.ended.push_back({run.number, run.run.Result().response, true});
    }
    return;
  }
  if (end == JobEnd::OverTime) {
    client.interpreter.Status().Push(
        scpi::kExecutionError, "the message held the board for " +
                                   Seconds(config_.limits.message_time) + ": its last " +
                                   std::to_string(run.run.Remaining()) + " unit(s) did not run");
    run.run.Fail();
  }
  client.PublishStatus();
  scpi::Outcome outcome = run.run.Result();
  bool close = false;
  if (!client.authenticated && outcome.failed) {
    ++client.failed_tries;
    LogFor(client, "refused: no or a wrong secret (" + std::to_string(client.failed_tries) +
                       " of " + std::to_string(config_.limits.secret_tries) + ")");
    if (client.failed_tries >= config_.limits.secret_tries) {
      LogFor(client, "closing: too many tries without the secret");
      close = true;
    }
  }
  {
    std::lock_guard lock(client.mutex);
    if (client.every_message) {
      client.ended.push_back({run.number, std::move(outcome.response), false});
    } else if (!outcome.response.empty()) {
      if (run.number > client.superseded) {
        client.answers.push_back(std::move(outcome.response));
      } else if (client.interrupted_through < client.superseded) {
        // A newer message came before this answer was read: 488.2's interrupted query.
        client.interrupted_through = client.superseded;
        client.interpreter.Status().Push(scpi::kQueryInterrupted,
                                         "answers left unread were dropped");
        client.PublishStatus();
      }
    }
    client.close_asked = client.close_asked || close;
  }
}

void BoardServer::TakeAnswers(Client& client) {
  bool close = false;
  std::deque<std::string> answers;
  std::deque<Client::Ended> ended;
  {
    std::lock_guard lock(client.mutex);
    answers.swap(client.answers);
    ended.swap(client.ended);
    std::swap(close, client.close_asked);
  }
  for (auto& e : ended) {
    if (client.hooks.ended) client.hooks.ended(e.message, std::move(e.response), e.cancelled);
  }
  for (auto& answer : answers) {
    if (client.hooks.deliver) {
      client.hooks.deliver(std::move(answer));  // another door's client: its door sends it
    } else {
      client.output_bytes += answer.size();
      client.output.push_back(std::move(answer));
    }
  }
  if (close && !client.closing) {
    client.closing = true;
    client.closing_since = config_.clock();
    scheduler_->Cancel(client.info.id);
  }
}

void BoardServer::WriteTo(Client& client) {
  while (!client.output.empty()) {
    const std::string& front = client.output.front();
    const ssize_t n = ::send(client.fd, front.data() + client.front_sent,
                             front.size() - client.front_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      Drop(client, std::string("connection failed: ") + std::strerror(errno));
      return;
    }
    client.front_sent += static_cast<std::size_t>(n);
    client.output_bytes -= static_cast<std::size_t>(n);
    if (client.front_sent < front.size()) return;
    client.output.pop_front();
    client.front_sent = 0;
  }
}

void BoardServer::Drop(Client& client, const std::string& why) {
  if (client.closed) return;
  client.closed = true;
  client.Close();
  listener_paused_ = false;  // a descriptor is free again
  LogFor(client, why);
  if (client.hooks.dropped) client.hooks.dropped(why);
  // Nothing it sent runs after it has gone; a running unit ends whole.
  if (const std::size_t cancelled = scheduler_->Cancel(client.info.id)) {
    LogFor(client, "cancelled " + std::to_string(cancelled) + " message(s) it had sent");
  }
  bool released = false;
  {
    std::lock_guard lock(lock_mutex_);
    if (lock_owner_ == client.info.id) {
      lock_owner_ = 0;
      lock_peer_.clear();
      released = true;
    }
  }
  if (released) {
    LogFor(client, "lock released with the connection");
    LockChanged({});
  }
}

void BoardServer::CheckDeadlines(const std::shared_ptr<Client>& shared, Clock::time_point now,
                                 bool busy) {
  Client& client = *shared;
  const auto& limits = config_.limits;
  if (client.closing) {
    if (client.output.empty() || now - client.closing_since >= kCloseGrace) Drop(client, "closed");
    return;
  }
  if (busy) {
    // Its work waits for or holds the board: the idle and newline timers stand still.
    client.last_input = client.last_byte = now;
  }
  if (client.peer_done) {
    if (busy) return;
    if (client.output.empty()) {
      Drop(client, client.done_why.empty() ? "disconnected" : client.done_why);
    } else if (now - client.last_input >= limits.idle) {
      Drop(client, "closed: its answers were not read for " + Seconds(limits.idle));
    }
    return;
  }
  if (!client.authenticated && now - client.connected >= limits.secret) {
    Drop(client, "closed: no secret within " + Seconds(limits.secret));
    return;
  }
  if (now - client.last_input >= limits.idle) {
    Drop(client, "closed: idle for " + Seconds(limits.idle));
    return;
  }
  if (client.framer.PendingQuery() && now - client.last_byte >= limits.terminator) {
    // The client waits for an answer to a query it has not ended.
    client.framer.DropPending();
    // Queued in its turn, after the errors of the messages before it.
    Queue(shared, {},
          scpi::ErrorEntry{
              scpi::kQueryUnterminated,
              "a query without its newline for " + Seconds(limits.terminator) + " was dropped"});
    LogFor(client, "dropped a query left without its newline");
  }
}

void BoardServer::Run() {
  std::vector<pollfd> fds;
  while (!stopping_) {
    bool doors_due = false;
    const std::uint64_t round = BeginRound(doors_due);
    const auto now = config_.clock();
    for (auto& c : clients_) {
      // Messages held for their turn are work waiting too.
      const bool busy = scheduler_->Busy(c->info.id) || !c->held.empty();
      TakeAnswers(*c);  // after Busy: what a job posted before it ended is taken
      CheckDeadlines(c, now, busy);
    }
    std::erase_if(clients_, [](const auto& c) { return c->closed; });
    auto wake_at = now + std::chrono::hours(1);
    {
      std::lock_guard lock(log_mutex_);
      if (const std::string note = stranger_log_.DroppedNote(now); !note.empty()) {
        log_ << "qv4183-server: " << note << std::endl;
      }
      wake_at = std::min(wake_at, stranger_log_.NoteDueAt());
    }
    if (doors_due) {
      // The clock moved with nothing to poll for: the doors look at what is due.
      fds.clear();
      const std::vector<std::size_t> first = WatchDoors(fds, wake_at);
      ServeDoors(fds, first, now);
    }
    RoundChecked(round);

    // Sleep until something arrives or the nearest deadline.
    if (listener_paused_ && now - paused_at_ >= std::chrono::seconds(1)) listener_paused_ = false;
    if (listener_paused_) wake_at = std::min(wake_at, paused_at_ + std::chrono::seconds(1));
    fds.assign(
        {{wake_[0], POLLIN, 0}, {listener_, listener_paused_ ? short(0) : short(POLLIN), 0}});
    const auto& l = config_.limits;
    DispatchHeld(now, wake_at);
    for (auto& c : clients_) {
      short events = 0;
      // A client with a message's worth waiting is read again as its work ends.
      if (!c->closing && !c->peer_done && c->queued_bytes + c->held_bytes < l.message_bytes)
        events |= POLLIN;
      if (!c->output.empty()) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
      wake_at =
          std::min(wake_at, c->closing ? c->closing_since + kCloseGrace : c->last_input + l.idle);
      if (!c->authenticated) wake_at = std::min(wake_at, c->connected + l.secret);
      if (c->framer.PendingQuery()) wake_at = std::min(wake_at, c->last_byte + l.terminator);
    }
    // The doors' descriptors follow the clients'.
    const std::vector<std::size_t> door_first = WatchDoors(fds, wake_at);
    const std::size_t client_fds = door_first.front() - 2;
    if (!PollFor(fds, wake_at - now)) break;
    if (stopping_) break;
    // What the clients sent is read before new connections are taken: a
    // message that came first counts in who keeps a place.
    for (std::size_t i = 0; i < client_fds; ++i) {
      const auto& c = clients_[i];
      if (c->closed || c->fd < 0) continue;
      const short got = fds[i + 2].revents;
      const bool reading = fds[i + 2].events & POLLIN;
      if (reading && (got & (POLLIN | POLLHUP | POLLERR))) {
        ReadFrom(c);
      } else if (got & (POLLHUP | POLLERR)) {
        // Reset while its input waited: found without reading.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &error, &length);
        Drop(*c, std::string("connection failed: ") +
                     (error ? std::strerror(error) : "the peer went away"));
      }
      if (!c->closed && !c->output.empty()) WriteTo(*c);
    }
    // Answers of jobs that ended while the loop waited, for the doors'
    // clients: a call parked for one is answered this round.
    for (auto& c : clients_) {
      if (c->hooks.deliver) TakeAnswers(*c);
    }
    // Clients accepted now have no entry in fds yet: they wait a round.
    if (fds[1].revents & POLLIN) Accept();
    ServeDoors(fds, door_first, config_.clock());
  }
  FinishStopping();
  RoundChecked(UINT64_MAX);  // no round comes any more
}

std::vector<std::size_t> BoardServer::WatchDoors(std::vector<pollfd>& fds,
                                                 Clock::time_point& wake_at) {
  std::vector<std::size_t> first;
  for (Door* door : doors_) {
    first.push_back(fds.size());
    door->Watch(fds);
    wake_at = std::min(wake_at, door->Deadline());
  }
  first.push_back(fds.size());
  return first;
}

void BoardServer::ServeDoors(std::span<const pollfd> fds, const std::vector<std::size_t>& first,
                             Clock::time_point now) {
  for (std::size_t d = 0; d < doors_.size(); ++d) {
    doors_[d]->Serve(fds.subspan(first[d], first[d + 1] - first[d]), now);
  }
}

bool BoardServer::PollFor(std::vector<pollfd>& fds, Clock::duration wait) {
  // Rounded up: woken a little early, the loop would only sleep again.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  const int timeout = static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
  if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return false;
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  return true;
}

void BoardServer::FinishStopping() {
  refusing_ = true;
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  // What was read still runs as far as it reaches no board; the running
  // unit ends and is answered.
  const auto deadline = config_.clock() + config_.limits.stop_grace;
  std::vector<pollfd> fds;
  for (;;) {
    bool doors_due = false;
    const std::uint64_t round = BeginRound(doors_due);
    bool writing = false;
    fds.assign({{wake_[0], POLLIN, 0}});
    const bool idle = scheduler_->Idle();
    for (auto& c : clients_) {
      TakeAnswers(*c);
      if (!c->closed && !c->output.empty()) writing = true;
      fds.push_back({c->closed ? -1 : c->fd, c->output.empty() ? short(0) : short(POLLOUT), 0});
    }
    const auto now = config_.clock();
    if ((idle && !writing) || now >= deadline) break;
    // Its last round's check is Run's end.
    RoundChecked(round);
    // The other doors still send what their clients were answered.
    auto wake_at = deadline;
    const std::vector<std::size_t> door_first = WatchDoors(fds, wake_at);
    const std::size_t client_fds = door_first.front() - 1;
    if (!PollFor(fds, wake_at - now)) break;
    for (std::size_t i = 0; i < client_fds; ++i) {
      if (fds[i + 1].revents) WriteTo(*clients_[i]);
    }
    ServeDoors(fds, door_first, config_.clock());
  }
  if (const std::size_t refused = refused_) {
    LogLine("qv4183-server: stopping: refused " + std::to_string(refused) +
            " unit(s) that were waiting for the board");
  }
  // Past the grace nothing more starts; a unit still running ends first.
  for (auto& c : clients_) Drop(*c, "closed: the server stops");
  while (!scheduler_->Idle()) {
    fds.assign({{wake_[0], POLLIN, 0}});
    PollFor(fds, std::chrono::milliseconds(100));
  }
  clients_.clear();
  for (Door* door : doors_) door->Close();
}

}  // namespace qv::server
