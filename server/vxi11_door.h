#pragma once
// The VXI-11 door: instruments' network protocol, ONC RPC over TCP. Its
// core channel (program 0x0607AF version 1) makes links to the device
// "inst0", each link one client of the server (its own error queue and
// status byte), writes their program messages, reads their responses,
// reads the status byte, clears, locks; its abort channel aborts a link's
// call that waits. The core channel is found through the portmapper on
// port 111: the system's rpcbind when one runs, else one of our own on TCP
// and UDP (which also answers a broadcast GETPORT, as discovery sends).

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/door.h"
#include "server/portmapper.h"
#include "server/rpc_message.h"
#include "server/rpc_record.h"

namespace qv::server {

struct Vxi11Config {
  in_addr host{};                    // where to listen (the server's --listen address)
  std::uint16_t portmap_port = 111;  // the portmapper's port (tests choose another)
  std::size_t max_recv = 64 * 1024;  // bytes of one device_write: the message limit
  std::size_t connections = 16;
  std::chrono::milliseconds idle{std::chrono::minutes(10)};
  // A connection with no link that gave the secret (no link at all, the
  // portmapper's, an abort channel from an address with no such link) is
  // closed this long after it came, and gives its place to a new one.
  std::chrono::milliseconds stranger{std::chrono::seconds(10)};
};

class Vxi11Door : public Door {
 public:
  Vxi11Door(UnitPath& path, std::ostream& log, Vxi11Config config);
  ~Vxi11Door() override;

  // Opens the channels and makes them known on port 111. Empty when it
  // serves, else the one line that says why VXI-11 is off.
  std::string Start();
  std::uint16_t CorePort() const { return core_port_; }

  void Watch(std::vector<pollfd>& fds) override;
  void Serve(std::span<const pollfd> fds, DoorClock::time_point now) override;
  DoorClock::time_point Deadline() const override;
  void Close() override;

 private:
  enum class Channel { Core, Abort, Portmap };
  struct Connection;
  struct Link;
  struct Waiting;

  void Accept(int listener, Channel channel, DoorClock::time_point now);
  // Whether one of its links (or, for an abort channel, one of its
  // address's) has given the secret.
  bool Trusted(const Connection& c) const;
  // Closes the stranger that came first from the address with the most of
  // them, for a new connection; false when every connection is trusted.
  bool MakeRoom();
  void CloseStranger(Connection& c, const std::string& why);
  void ReadFrom(Connection& c, DoorClock::time_point now);
  void WriteTo(Connection& c);
  // Calls that came to `from` (the portmapper's UDP port or the
  // broadcast address), answered from the portmapper's UDP port.
  void ServeUdp(int from);
  void Drive(Connection& c, DoorClock::time_point now);
  // The reply to one call, or nullopt when it waits (c.waiting is set).
  std::optional<std::string> Answer(Connection& c, rpc::Call& call, DoorClock::time_point now);
  // `before`: the same call waited already.
  std::optional<std::string> AnswerCore(Connection& c, rpc::Call& call, DoorClock::time_point now,
                                        const Waiting* before = nullptr);
  std::optional<std::string> CreateLink(Connection& c, rpc::Call& call, DoorClock::time_point now,
                                        const Waiting* before);
  std::string Generic(Link& link, const rpc::Call& call);
  std::string AnswerAbort(const rpc::Call& call);
  // Tries again the call that waits: its reply once it can be given.
  std::optional<std::string> Retry(Connection& c, DoorClock::time_point now);
  // Makes the call wait (until `timeout_ms` after it first came), or its
  // reply with `error` when that time is past.
  std::optional<std::string> Park(Connection& c, const rpc::Call& call, std::int32_t lid,
                                  DoorClock::time_point now, const Waiting* before,
                                  unsigned long timeout_ms, long error);
  std::string ReadReply(Link& link, std::uint32_t xid, unsigned long size, long flags, char term);
  // How a link ends: its messages not yet run are cancelled (a failed
  // connection, a garbled one, the server stopping), or they were
  // accepted and still run (destroy_link, an orderly close).
  enum class Queued { Cancel, Run };
  void DropConnection(Connection& c, const std::string& why, Queued queued = Queued::Cancel);
  void DestroyLink(std::int32_t lid, const std::string& why, Queued queued);
  Link* FindLink(std::int32_t lid);
  std::vector<rpc::Mapping> Mappings() const;

  UnitPath& path_;
  std::ostream& log_;
  Vxi11Config config_;
  int core_ = -1, abort_ = -1, portmap_tcp_ = -1, portmap_udp_ = -1;
  int portmap_broadcast_ = -1;  // UDP at the broadcast address of a specific --listen address
  std::uint16_t core_port_ = 0, abort_port_ = 0;
  bool registered_ = false;  // with the system's rpcbind
  // A response came between two rounds: the read that waits for it is
  // answered in the next round, without waiting for the poll.
  bool answered_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<std::int32_t, std::unique_ptr<Link>> links_;
  std::int32_t next_lid_ = 1;
};

}  // namespace qv::server
