/*
 * Runs the socket side of VXI-11 inside a poll loop: Watch lists the listeners and connections,
 * Serve does one round with poll's results, and Deadline says how long poll may sleep before the
 * next. Within a round, ReadFrom turns bytes into decoded calls, Drive answers them in order
 * through Answer, and WriteTo sends what the socket takes. A call that cannot be answered yet
 * stays in its connection's `waiting` and is tried again each round. Serve matches poll entries to
 * connections_ by position, so the vector may only grow at its end between Watch and Serve's final
 * cleanup. Each link points at its connection and names one client of path_, which ends with it.
 */
#include "server/vxi11_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <rpc/pmap_clnt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "remote/net_address.h"
#include "remote/tcp_connect.h"
#include "server/portmapper.h"
#include "server/vxi11_state.h"

namespace qv::server {

using namespace vxi11;

namespace {

using Clock = DoorClock;
using rpc::Call;

constexpr std::size_t kReadChunk = 64 * 1024;
// A record holds a write's data and its call header, at most a few hundred bytes.
constexpr std::size_t kRecordSlack = 4096;
// Replies waiting to go out beyond this stop the reading of new calls.
constexpr std::size_t kOutputHold = 1024 * 1024;
// The entries Watch puts first: core, abort, portmapper TCP, UDP, broadcast.
constexpr int kListeners = 5;

// Returns a non-blocking socket bound to host and port, listening if it is a stream. On failure it
// returns -1 with the reason in `error` and in errno. Port 0 lets the kernel choose, and BoundPort
// then tells which one it was.
int Listener(in_addr host, std::uint16_t port, int type, std::string& error) {
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  // Lets a restarted server bind again while old TCP connections linger in TIME_WAIT. UDP goes
  // without it, because on Linux two UDP sockets that both set it can share one port, and a port
  // already taken would go unnoticed.
  if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr = host;
  at.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
    error = std::strerror(errno);
    // Start reads errno after this function returns to tell a taken port from a missing
    // permission, and close() could overwrite it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_in at{};
  socklen_t length = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  return ntohs(at.sin_port);
}

// The broadcast address of the interface that holds `host`: a socket bound
// to `host` alone does not get the broadcasts discovery sends.
std::optional<in_addr> BroadcastOf(in_addr host) {
  // A wildcard socket already receives broadcasts, so no second socket is needed.
  if (host.s_addr == htonl(INADDR_ANY)) return std::nullopt;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<in_addr> found;
  for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
    // getifaddrs lists an entry per interface and address family, some with a null address, so
    // each pointer is checked before it is read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_BROADCAST) ||
        !i->ifa_broadaddr)
      continue;
    if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == host.s_addr)
      found = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr;
  }
  ::freeifaddrs(list);
  return found;
}

std::string HostText(in_addr host) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &host, text, sizeof text);
  return text;
}

}  // namespace

Vxi11Door::Vxi11Door(UnitPath& path, std::ostream& log, Vxi11Config config)
    : path_(path), log_(log), config_(config) {}

Vxi11Door::~Vxi11Door() {
  Close();
}

// What the portmapper answers from: itself on both transports and the core channel. The abort
// channel is not listed; in VXI-11 a client learns its port from the create_link reply. core_port_
// must be set before this is used.
std::vector<rpc::Mapping> Vxi11Door::Mappings() const {
  return {{rpc::kPortmapProgram, 2, IPPROTO_TCP, config_.portmap_port},
          {rpc::kPortmapProgram, 2, IPPROTO_UDP, config_.portmap_port},
          {DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, core_port_}};
}

// Opens the core and abort channels first, since the core port must be known before it can be
// published. It then tries to be the portmapper itself, and registers with the one already running
// only if the TCP port is in use.
std::string Vxi11Door::Start() {
  std::string error;
  core_ = Listener(config_.host, 0, SOCK_STREAM, error);
  if (core_ < 0) return "VXI-11 is off: cannot open its core channel: " + error;
  abort_ = Listener(config_.host, 0, SOCK_STREAM, error);
  if (abort_ < 0) return "VXI-11 is off: cannot open its abort channel: " + error;
  core_port_ = BoundPort(core_);
  abort_port_ = BoundPort(abort_);
  const std::string where = HostText(config_.host) + ":" + std::to_string(config_.portmap_port);
  portmap_tcp_ = Listener(config_.host, config_.portmap_port, SOCK_STREAM, error);
  // Saved at once, because the calls below may change errno before it is examined.
  const int bind_errno = errno;
  if (portmap_tcp_ >= 0) {
    // The portmapper needs both transports: if UDP fails, TCP is given up too, so that no half of
    // it stays open.
    portmap_udp_ = Listener(config_.host, config_.portmap_port, SOCK_DGRAM, error);
    if (portmap_udp_ < 0) {
      ::close(portmap_tcp_);
      portmap_tcp_ = -1;
      return "VXI-11 is off: UDP " + where + " is taken: " + error;
    }
    const int one = 1;
    ::setsockopt(portmap_udp_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (const auto broadcast = BroadcastOf(config_.host)) {
      portmap_broadcast_ = Listener(*broadcast, config_.portmap_port, SOCK_DGRAM, error);
      // Not fatal: clients that address this host directly still find the core channel, so only a
      // log line tells of it.
      if (portmap_broadcast_ < 0) {
        log_ << "qv4183-server: VXI-11 discovery by broadcast is off: UDP " << HostText(*broadcast)
             << ":" << config_.portmap_port << ": " << error << std::endl;
      }
    }
    log_ << "qv4183-server: VXI-11 on " << HostText(config_.host) << ":" << core_port_
         << " (TCPIP::HOST::INSTR), portmapper on " << where << std::endl;
    return {};
  }
  if (bind_errno == EACCES || bind_errno == EPERM) {
    return "VXI-11 is off: port " + std::to_string(config_.portmap_port) +
           " needs the capability CAP_NET_BIND_SERVICE (the installed unit gives it; never run "
           "the server as root for it)";
  }
  if (bind_errno != EADDRINUSE) return "VXI-11 is off: cannot listen on " + where + ": " + error;
  // Someone holds port 111: the system's rpcbind takes our registration.
  ::pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  // pmap_set fails when a mapping for the same program, version and protocol exists, which is why
  // the call before it removes one that an earlier run may have left.
  if (!::pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, core_port_)) {
    return "VXI-11 is off: port " + std::to_string(config_.portmap_port) +
           " is taken and its owner does not take registrations (is rpcbind running?)";
  }
  // Tells Close that there is a registration to withdraw. It stays false when our own portmapper
  // serves, so that Close leaves the system's alone.
  registered_ = true;
  log_ << "qv4183-server: VXI-11 on " << HostText(config_.host) << ":" << core_port_
       << " (TCPIP::HOST::INSTR), registered with the system's rpcbind" << std::endl;
  return {};
}

// Can run twice, as the destructor calls it again: the maps are then empty, each descriptor is -1
// and registered_ is false, so the second run does nothing.
void Vxi11Door::Close() {
  for (auto& [lid, link] : links_) path_.Close(link->client, "closed: the server stops");
  links_.clear();
  connections_.clear();
  for (int* fd : {&core_, &abort_, &portmap_tcp_, &portmap_udp_, &portmap_broadcast_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (registered_) ::pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  registered_ = false;
}

// Writes the listeners first and then one entry per connection, in the order of connections_.
// Serve relies on exactly this layout.
void Vxi11Door::Watch(std::vector<pollfd>& fds) {
  for (const int fd : {core_, abort_, portmap_tcp_, portmap_udp_, portmap_broadcast_}) {
    // An unopened listener keeps its entry, since poll ignores a negative descriptor. Leaving it
    // out would shift every index after it.
    fds.push_back({fd, static_cast<short>(fd >= 0 ? POLLIN : 0), 0});
  }
  for (const auto& c : connections_) {
    short events = 0;
    // One call at a time: no new input while one waits or replies pile up.
    if (!c->peer_done && !c->waiting && c->calls.empty() && c->output.size() < kOutputHold)
      events |= POLLIN;
    // Asked for only with output pending, because an idle socket is nearly always writable and
    // poll would return at once each time.
    if (!c->output.empty()) events |= POLLOUT;
    fds.push_back({c->fd, events, 0});
  }
}

// The earliest moment at which a round has work even if no socket stirs: a waiting call's timeout,
// an idle limit or a stranger's limit. time_point::max() means there is none.
Clock::time_point Vxi11Door::Deadline() const {
  // Work to do now: a time already past, so that the poll does not sleep
  // even the millisecond it rounds up to.
  constexpr Clock::time_point kAtOnce{};
  if (answered_) return kAtOnce;
  auto at = Clock::time_point::max();
  for (const auto& c : connections_) {
    if (c->waiting) at = std::min(at, c->waiting->until);
    if (!c->calls.empty()) return kAtOnce;
    at = std::min(at, c->last_input + config_.idle);
    if (!Trusted(*c)) at = std::min(at, c->connected + config_.stranger);
  }
  return at;
}

// The order matters: new connections first, then datagrams, then reading and writing by poll
// entry, then calls and timeouts, and removal last. Until removal a dropped connection stays in
// the vector, marked closed, so indices and references hold throughout the round.
void Vxi11Door::Serve(std::span<const pollfd> fds, Clock::time_point now) {
  answered_ = false;
  const int listeners[] = {core_, abort_, portmap_tcp_};
  const Channel channels[] = {Channel::Core, Channel::Abort, Channel::Portmap};
  for (int i = 0; i < 3; ++i) {
    if (fds[i].fd >= 0 && (fds[i].revents & POLLIN)) Accept(listeners[i], channels[i], now);
  }
  for (int i = 3; i < kListeners; ++i) {
    if (fds[i].fd >= 0 && (fds[i].revents & POLLIN)) ServeUdp(fds[i].fd);
  }
  // Connections accepted just now have no entry yet: they wait a round.
  const std::size_t watched = fds.size() - kListeners;
  // The entry for connection i is at kListeners + i: with five listeners, the third connection (i
  // = 2) is fds[7].
  for (std::size_t i = 0; i < watched && i < connections_.size(); ++i) {
    Connection& c = *connections_[i];
    if (c.closed) continue;
    // poll reports POLLHUP and POLLERR even when they were not asked for; the recv in ReadFrom
    // then finds out whether the peer ended or the connection failed.
    if (fds[kListeners + i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(c, now);
    if (!c.closed && (fds[kListeners + i].revents & POLLOUT)) WriteTo(c);
  }
  // Calls that wait are tried each round: a lock or a response may have come.
  for (auto& c : connections_) {
    if (c->closed) continue;
    Drive(*c, now);
    // Tried at once rather than after the next poll, so a reply usually leaves in the round that
    // made it. What the socket refuses waits for POLLOUT.
    if (!c->output.empty()) WriteTo(*c);
    if (c->closed) continue;
    // The peer has finished sending, but what it asked for is answered and sent before the
    // connection goes. Such an end is orderly, hence Queued::Run: messages already accepted still
    // run.
    if (c->peer_done && c->calls.empty() && !c->waiting && c->output.empty()) {
      DropConnection(*c, "disconnected", Queued::Run);
    } else if (now - c->last_input >= config_.idle && !c->waiting) {
      DropConnection(*c, "closed: idle");
    } else if (now - c->connected >= config_.stranger && !Trusted(*c)) {
      CloseStranger(*c, "closed: no link with the secret within " + Seconds(config_.stranger));
    }
  }
  std::erase_if(connections_, [](const auto& c) { return c->closed; });
  // Answers delivered during the round went to the calls that collected
  // them; another round at once only for a read still waiting with one.
  answered_ = std::any_of(connections_.begin(), connections_.end(), [this](const auto& c) {
    if (!c->waiting || c->waiting->call.procedure != device_read) return false;
    const Link* link = FindLink(c->waiting->lid);
    return link && !link->responses.empty();
  });
}

void Vxi11Door::Accept(int listener, Channel channel, Clock::time_point now) {
  // Takes every connection that is pending; the non-blocking listener ends the loop with EAGAIN.
  // An interrupted call or a peer that gave up in the queue does not end it.
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const std::string text = AddressText(reinterpret_cast<sockaddr*>(&peer));
    // Connections closed earlier in this round are still in the vector, so they are left out of
    // the count. Otherwise the place that MakeRoom has just freed would still look taken.
    const auto open = std::count_if(connections_.begin(), connections_.end(),
                                    [](const auto& c) { return !c->closed; });
    if (static_cast<std::size_t>(open) >= config_.connections && !MakeRoom()) {
      log_ << "qv4183-server: " << text << ": refused: " << config_.connections
           << " VXI-11 connections are open already" << std::endl;
      ::close(fd);
      continue;
    }
    // Replies are small and the client waits for each; without this, Nagle's algorithm could hold
    // one back until an earlier segment is acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The largest record accepted. With the default max_recv a core connection takes 65536 + 4096
    // = 69632 bytes; the other channels carry short calls and get 4096.
    const std::size_t limit = channel == Channel::Core ? config_.max_recv + kRecordSlack : 4096;
    connections_.push_back(std::make_unique<Connection>(fd, channel, text, limit));
    connections_.back()->connected = connections_.back()->last_input = now;
  }
}

// The answer is kept in c.trusted once it is true, so later calls skip the search and losing the
// link does not undo it. A portmapper connection stays a stranger throughout.
bool Vxi11Door::Trusted(const Connection& c) const {
  if (c.trusted) return true;
  auto has_trusted_link = [this](const Connection& core) {
    return std::any_of(links_.begin(), links_.end(), [&](const auto& entry) {
      return entry.second->connection == &core && path_.Authenticated(entry.second->client);
    });
  };
  switch (c.channel) {
    case Channel::Core: c.trusted = has_trusted_link(c); break;
    case Channel::Abort:
      // An abort connection has no links of its own, so it borrows trust from an open core
      // connection with the same source, the address without its port.
      c.trusted = std::any_of(connections_.begin(), connections_.end(), [&](const auto& other) {
        return !other->closed && other->channel == Channel::Core && other->source == c.source &&
               has_trusted_link(*other);
      });
      break;
    case Channel::Portmap: break;
  }
  return c.trusted;
}

void Vxi11Door::CloseStranger(Connection& c, const std::string& why) {
  // A link's client logs its own end; a bare connection has no one to.
  const bool linked = std::any_of(links_.begin(), links_.end(), [&](const auto& entry) {
    return entry.second->connection == &c;
  });
  if (!linked) log_ << "qv4183-server: " << c.peer << " (VXI-11): " << why << std::endl;
  DropConnection(c, why);
}

// Counts strangers per address and closes the oldest from the address with the most. With two from
// A and three from B, B loses its first, so one busy address cannot push out the others.
bool Vxi11Door::MakeRoom() {
  std::map<std::string, int> strangers;
  for (const auto& c : connections_) {
    if (!c->closed && !Trusted(*c)) ++strangers[c->source];
  }
  if (strangers.empty()) return false;
  const auto most =
      std::max_element(strangers.begin(), strangers.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& c : connections_) {  // in the order they came
    if (!c->closed && c->source == most->first && !Trusted(*c)) {
      CloseStranger(*c,
                    "closed: its place went to a new connection (it has no link with the secret)");
      return true;
    }
  }
  return false;
}

// Reads once per round, so that a fast sender does not hold up other connections; poll reports
// again whatever is left in the socket.
void Vxi11Door::ReadFrom(Connection& c, Clock::time_point now) {
  char buffer[kReadChunk];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    DropConnection(c, std::string("connection failed: ") + std::strerror(errno));
    return;
  }
  if (n == 0) {
    // Not dropped here: calls already received may still need answers, and Serve closes the
    // connection when none are left.
    c.peer_done = true;
    return;
  }
  c.last_input = now;
  std::vector<std::string> records;
  const bool ok = c.records.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), records);
  // One read may complete several records or none, as TCP keeps no message bounds. When a later
  // record is bad the connection is dropped, and calls queued before it go unanswered.
  for (auto& record : records) {
    Call call;
    switch (rpc::ParseCall(std::move(record), call)) {
      case rpc::Parsed::Call: c.calls.push_back(std::move(call)); break;
      case rpc::Parsed::Reply: break;  // no client calls us back
      case rpc::Parsed::OtherVersion: c.output += rpc::Record(rpc::BadVersion(call.xid)); break;
      case rpc::Parsed::Garbage:
        DropConnection(c, "closed: a message that is not an RPC call");
        return;
    }
  }
  if (!ok) DropConnection(c, "closed: " + c.records.Error());
}

void Vxi11Door::WriteTo(Connection& c) {
  while (!c.output.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      DropConnection(c, std::string("connection failed: ") + std::strerror(errno));
      return;
    }
    // send may take just a part; the rest stays at the front for the next try.
    c.output.erase(0, static_cast<std::size_t>(n));
  }
}

void Vxi11Door::ServeUdp(int from) {
  // At most 64 datagrams a round, so that a flood on UDP cannot starve the TCP connections. The
  // rest stay in the socket's buffer for the next round.
  for (int round = 0; round < 64; ++round) {
    char buffer[8192];
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const ssize_t n =
        ::recvfrom(from, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (n < 0) return;
    Call call;
    std::string reply;
    switch (rpc::ParseCall(std::string(buffer, static_cast<std::size_t>(n)), call)) {
      case rpc::Parsed::Call:
        reply = call.program == rpc::kPortmapProgram ? rpc::AnswerPortmap(call, Mappings())
                                                     : rpc::ProgramUnavailable(call.xid);
        break;
      case rpc::Parsed::OtherVersion: reply = rpc::BadVersion(call.xid); break;
      case rpc::Parsed::Reply:
      case rpc::Parsed::Garbage: continue;
    }
    ::sendto(portmap_udp_, reply.data(), reply.size(), MSG_DONTWAIT,
             reinterpret_cast<sockaddr*>(&peer), length);
  }
}

// Answers one call after another, so replies leave in the order the calls came. While one waits,
// those behind it wait too.
void Vxi11Door::Drive(Connection& c, Clock::time_point now) {
  for (;;) {
    if (c.waiting) {
      std::optional<std::string> reply = Retry(c, now);
      if (!reply) return;
      c.output += rpc::Record(*reply);
    }
    if (c.calls.empty() || c.closed) return;
    Call call = std::move(c.calls.front());
    c.calls.pop_front();
    if (std::optional<std::string> reply = Answer(c, call, now)) c.output += rpc::Record(*reply);
  }
}

// The channel a connection came in on decides which RPC program it may call. The program is
// checked before the version, because each failure has its own RPC reply.
std::optional<std::string> Vxi11Door::Answer(Connection& c, Call& call, Clock::time_point now) {
  switch (c.channel) {
    case Channel::Portmap:
      if (call.program == rpc::kPortmapProgram) return rpc::AnswerPortmap(call, Mappings());
      return rpc::ProgramUnavailable(call.xid);
    case Channel::Abort:
      if (call.program != DEVICE_ASYNC) return rpc::ProgramUnavailable(call.xid);
      if (call.version != DEVICE_ASYNC_VERSION)
        return rpc::VersionMismatch(call.xid, DEVICE_ASYNC_VERSION, DEVICE_ASYNC_VERSION);
      return AnswerAbort(call);
    case Channel::Core:
      if (call.program != DEVICE_CORE) return rpc::ProgramUnavailable(call.xid);
      if (call.version != DEVICE_CORE_VERSION)
        return rpc::VersionMismatch(call.xid, DEVICE_CORE_VERSION, DEVICE_CORE_VERSION);
      return AnswerCore(c, call, now);
  }
  return rpc::ProgramUnavailable(call.xid);
}

Vxi11Door::Link* Vxi11Door::FindLink(std::int32_t lid) {
  const auto found = links_.find(lid);
  return found == links_.end() ? nullptr : found->second.get();
}

// The client's number is copied out first, since erasing the link destroys the object that holds
// it.
void Vxi11Door::DestroyLink(std::int32_t lid, const std::string& why, Queued queued) {
  const auto found = links_.find(lid);
  if (found == links_.end()) return;
  const std::uint64_t client = found->second->client;
  links_.erase(found);  // before Close: its dropped hook finds no link
  // device_write answered "no error" for what it queued: that still runs.
  if (queued == Queued::Run) {
    path_.Finish(client, why);
  } else {
    path_.Close(client, why);
  }
}

// Ends the connection's links and its socket but leaves the object in place until Serve erases it.
// `closed` is set first, so a second call during the teardown returns at once.
void Vxi11Door::DropConnection(Connection& c, const std::string& why, Queued queued) {
  if (c.closed) return;
  c.closed = true;
  // Collected first, because DestroyLink erases from links_ and would invalidate the iterator of a
  // loop over it.
  std::vector<std::int32_t> owned;
  for (const auto& [lid, link] : links_) {
    if (link->connection == &c) owned.push_back(lid);
  }
  for (const std::int32_t lid : owned) DestroyLink(lid, why, queued);
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

// Arrives on another connection than the call it ends. The reply to the aborted call goes into the
// core connection's output, while the returned one answers the abort itself.
std::string Vxi11Door::AnswerAbort(const Call& call) {
  if (call.procedure == 0) return rpc::Nothing(call.xid);
  if (call.procedure != device_abort) return rpc::ProcedureUnavailable(call.xid);
  Decoded<Device_Link> lid(xdr_Device_Link);
  if (!lid.From(call)) return rpc::GarbageArguments(call.xid);
  Link* link = FindLink(static_cast<std::int32_t>(lid.value));
  if (!link) return ErrorReply(call.xid, kInvalidLink);
  // The call the link waits in ends now, with "abort".
  if (Connection* c = link->connection; c && c->waiting && c->waiting->lid == lid.value) {
    c->output += rpc::Record(ErrorFor(c->waiting->call, kAbort));
    c->waiting.reset();
    path_.Log(link->client, "VXI-11: a waiting call was aborted");
  }
  return ErrorReply(call.xid, kNoError);
}

}  // namespace qv::server
