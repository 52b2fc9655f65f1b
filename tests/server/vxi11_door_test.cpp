// The VXI-11 door in this process, on the server's clock (a test's): its
// calls that wait for the lock or a response end at their timeouts and not
// before, an idle connection closes at the idle limit and not before, and a
// device clear drops the answer of a message that was running as it came,
// while a raw-socket client of the same board goes on working. The calls
// are encoded and replies decoded by libtirpc (xdr_callmsg, xdr_replymsg)
// with the interface's own XDR routines.

#include "server/vxi11_door.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/board_gate.h"
#include "support/board_server_fixture.h"
#include "support/guess_pacing.h"
#include "support/manual_clock.h"
#include "vxi11.h"  // made by rpcgen

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::RawClient;
using test::TestServer;

// Error codes and flags of the core channel.
constexpr long kNoError = 0, kLocked = 11, kIoTimeout = 15;
constexpr long kWaitLock = 1, kEnd = 8;

// One TCP connection to the core channel, one call at a time.
class CoreChannel {
 public:
  explicit CoreChannel(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ADD_FAILURE() << "cannot connect to the core channel: " << std::strerror(errno);
    }
  }
  ~CoreChannel() { ::close(fd_); }
  CoreChannel(const CoreChannel&) = delete;
  CoreChannel& operator=(const CoreChannel&) = delete;

  template <typename T>
  void Call(u_long procedure, bool_t (*encode)(XDR*, T*), T* arguments) {
    std::vector<char> buffer(1 << 16);
    XDR xdr;
    xdrmem_create(&xdr, buffer.data() + 4, static_cast<u_int>(buffer.size() - 4), XDR_ENCODE);
    rpc_msg call{};
    call.rm_xid = ++xid_;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = DEVICE_CORE;
    call.rm_call.cb_vers = DEVICE_CORE_VERSION;
    call.rm_call.cb_proc = procedure;
    call.rm_call.cb_cred.oa_flavor = AUTH_NONE;
    call.rm_call.cb_verf.oa_flavor = AUTH_NONE;
    ASSERT_TRUE(xdr_callmsg(&xdr, &call));
    ASSERT_TRUE(encode(&xdr, arguments));
    const u_int length = xdr_getpos(&xdr);
    xdr_destroy(&xdr);
    const std::uint32_t mark = htonl(0x80000000u | length);  // the last fragment
    std::memcpy(buffer.data(), &mark, 4);
    ASSERT_EQ(::send(fd_, buffer.data(), length + 4, MSG_NOSIGNAL),
              static_cast<ssize_t>(length + 4));
  }

  // Whether a reply (or the end of the connection) is there to read now.
  bool Answered() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

  // The reply to the last call, decoded into `result` (free it with
  // xdr_free when it holds data); false when none came.
  template <typename T>
  bool Reply(bool_t (*decode)(XDR*, T*), T* result) {
    std::string record;
    for (bool last = false; !last;) {
      std::uint32_t mark = 0;
      if (!ReadAll(&mark, 4)) return false;
      mark = ntohl(mark);
      last = mark & 0x80000000u;
      const std::size_t at = record.size();
      record.resize(at + (mark & 0x7fffffffu));
      if (!ReadAll(record.data() + at, record.size() - at)) return false;
    }
    XDR xdr;
    xdrmem_create(&xdr, record.data(), static_cast<u_int>(record.size()), XDR_DECODE);
    rpc_msg reply{};
    reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(result);
    reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(decode);
    const bool ok = xdr_replymsg(&xdr, &reply) && reply.rm_xid == xid_ &&
                    reply.rm_reply.rp_stat == MSG_ACCEPTED && reply.acpted_rply.ar_stat == SUCCESS;
    xdr_destroy(&xdr);
    EXPECT_TRUE(ok) << "a reply to call " << xid_ << " that carries its result";
    return ok;
  }

  // Whether the server has closed the connection (read to its end).
  bool Closed() {
    char byte;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && ::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  bool ReadAll(void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return false;  // a bound, not a limit under test
      const ssize_t n = ::recv(fd_, at, size, 0);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  std::uint32_t xid_ = 0;
};

// A link to inst0 on its own connection, with the calls the tests make.
class Link {
 public:
  explicit Link(std::uint16_t port) : channel(port) {
    Create_LinkParms p{};
    p.clientId = 1;
    p.device = const_cast<char*>("inst0");
    channel.Call(create_link, xdr_Create_LinkParms, &p);
    Create_LinkResp r{};
    EXPECT_TRUE(channel.Reply(xdr_Create_LinkResp, &r));
    EXPECT_EQ(r.error, kNoError);
    lid = r.lid;
  }
  void SendWrite(const std::string& message, long flags = kEnd, u_long lock_timeout = 0) {
    Device_WriteParms p{};
    p.lid = lid;
    p.io_timeout = 10000;
    p.lock_timeout = lock_timeout;
    p.flags = flags;
    p.data.data_len = static_cast<u_int>(message.size());
    p.data.data_val = const_cast<char*>(message.data());
    channel.Call(device_write, xdr_Device_WriteParms, &p);
  }
  long Write(const std::string& message) {
    SendWrite(message);
    Device_WriteResp r{};
    EXPECT_TRUE(channel.Reply(xdr_Device_WriteResp, &r));
    return r.error;
  }
  void SendRead(u_long io_timeout, long flags = 0, u_long lock_timeout = 0) {
    Device_ReadParms p{};
    p.lid = lid;
    p.requestSize = 1 << 16;
    p.io_timeout = io_timeout;
    p.lock_timeout = lock_timeout;
    p.flags = flags;
    channel.Call(device_read, xdr_Device_ReadParms, &p);
  }
  // The response, or "error N".
  std::string ReadReply() {
    Device_ReadResp r{};
    if (!channel.Reply(xdr_Device_ReadResp, &r)) return "<no reply>";
    std::string text = r.error != kNoError ? "error " + std::to_string(r.error)
                                           : std::string(r.data.data_val, r.data.data_len);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&r));
    return text;
  }
  std::string Query(const std::string& message) {
    if (const long e = Write(message); e != kNoError) return "write error " + std::to_string(e);
    SendRead(10000);
    return ReadReply();
  }
  void SendLock(u_long lock_timeout) {
    Device_LockParms p{lid, kWaitLock, lock_timeout};
    channel.Call(device_lock, xdr_Device_LockParms, &p);
  }
  void SendGeneric(u_long procedure, u_long io_timeout = 10000) {
    Device_GenericParms p{lid, 0, 0, io_timeout};
    channel.Call(procedure, xdr_Device_GenericParms, &p);
  }
  long ErrorReply() {
    Device_Error r{};
    EXPECT_TRUE(channel.Reply(xdr_Device_Error, &r));
    return r.error;
  }
  int StatusByte() {
    SendGeneric(device_readstb);
    Device_ReadStbResp r{};
    if (!channel.Reply(xdr_Device_ReadStbResp, &r) || r.error != kNoError) return -1;
    return r.stb;
  }
  // The error of the reply to a call that carries only one (a write's, a
  // read's, a lock's all begin with it).
  long AnyError(u_long procedure) {
    switch (procedure) {
      case device_write: {
        Device_WriteResp r{};
        EXPECT_TRUE(channel.Reply(xdr_Device_WriteResp, &r));
        return r.error;
      }
      case device_read: {
        Device_ReadResp r{};
        EXPECT_TRUE(channel.Reply(xdr_Device_ReadResp, &r));
        const long e = r.error;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&r));
        return e;
      }
      default: return ErrorReply();
    }
  }

  CoreChannel channel;
  long lid = 0;
};

// A server on a manual clock with the VXI-11 door; the portmapper on a
// free port (nothing here asks it).
struct Served {
  explicit Served(server::ServerConfig config = {},
                  std::chrono::milliseconds idle = std::chrono::minutes(10),
                  std::size_t connections = 16) {
    config.clock = clock.Function();
    server =
        std::make_unique<TestServer>(config, TestServer::SimulatedSession(),
                                     [this, idle, connections, stranger = config.limits.secret](
                                         server::BoardServer& s, std::ostream& log) {
                                       server::Vxi11Config v;
                                       v.host.s_addr = htonl(INADDR_LOOPBACK);
                                       v.portmap_port = 0;
                                       v.idle = idle;
                                       v.connections = connections;
                                       v.stranger = stranger;
                                       auto door = std::make_unique<server::Vxi11Door>(s, log, v);
                                       if (const std::string off = door->Start(); !off.empty())
                                         ADD_FAILURE() << off;
                                       core_port = door->CorePort();
                                       std::vector<std::unique_ptr<server::Door>> doors;
                                       doors.push_back(std::move(door));
                                       return doors;
                                     });
  }
  void Advance(std::chrono::milliseconds by) { test::Advance(*server, clock, by); }
  bool Logged(const std::string& text) const {
    return server->Log().find(text) != std::string::npos;
  }

  ManualClock clock;
  std::uint16_t core_port = 0;
  std::unique_ptr<TestServer> server;
};

// Each call that waits for the lock another client holds ends with error
// 11 at its lock_timeout, not a millisecond before; one given longer takes
// the lock (or does its work) as soon as the other lets go.
TEST(Vxi11Door, ACallWaitingForTheLockEndsAtItsLockTimeoutOrWhenTheHolderLetsGo) {
  struct Case {
    const char* what;
    u_long procedure;
  };
  const Case cases[] = {
      {"device_lock", device_lock}, {"device_write", device_write}, {"device_read", device_read}};
  for (const Case& c : cases) {
    Served s;
    RawClient holder(s.server->Port());
    Link link(s.core_port);
    ASSERT_EQ(holder.Query("SYST:LOCK:REQ?"), "1") << c.what;
    auto send = [&](u_long lock_timeout) {
      if (c.procedure == device_lock) link.SendLock(lock_timeout);
      if (c.procedure == device_write) link.SendWrite("*OPC?", kEnd | kWaitLock, lock_timeout);
      if (c.procedure == device_read) link.SendRead(10000, kWaitLock, lock_timeout);
    };
    send(1000);
    s.Advance(999ms);
    EXPECT_FALSE(link.channel.Answered()) << c.what << " still waits at 999 ms";
    s.Advance(1ms);
    ASSERT_TRUE(link.channel.Answered()) << c.what << " ends at 1000 ms";
    EXPECT_EQ(link.AnyError(c.procedure), kLocked) << c.what;

    send(10000);
    s.Advance(9999ms);
    EXPECT_FALSE(link.channel.Answered()) << c.what;
    EXPECT_EQ(holder.Query("REG:VAL 31,9;VAL? 31"), "9") << "the holder works meanwhile";
    holder.Send("SYST:LOCK:REL\n");
    if (c.procedure == device_read) {
      // Nothing was written: with the lock free it waits for a response.
      s.Advance(0ms);
      EXPECT_FALSE(link.channel.Answered()) << c.what;
      continue;
    }
    EXPECT_EQ(link.AnyError(c.procedure), kNoError) << c.what << " once the holder let go";
    if (c.procedure == device_lock) {
      EXPECT_EQ(holder.Query("SYST:LOCK:REQ?"), "0") << "the link holds it now";
    } else {
      link.SendRead(10000);
      EXPECT_EQ(link.ReadReply(), "1\n") << "the write ran once the lock was free";
    }
  }
}

// A read with nothing to read ends with error 15 at its io_timeout, not
// before; one whose response comes meanwhile gets it; a status byte read
// waits for the messages before it in the same way.
TEST(Vxi11Door, AReadEndsAtItsIoTimeoutUnlessItsResponseComes) {
  Served s;
  Link link(s.core_port);
  link.SendRead(500);
  s.Advance(499ms);
  EXPECT_FALSE(link.channel.Answered()) << "still waits at 499 ms";
  s.Advance(1ms);
  ASSERT_TRUE(link.channel.Answered()) << "ends at 500 ms";
  EXPECT_EQ(link.ReadReply(), "error 15");
  link.SendRead(0);
  EXPECT_EQ(link.ReadReply(), "error 15") << "a timeout of 0 looks once";
  EXPECT_EQ(link.Query("*IDN?").rfind("QV4183,qv4183-server,", 0), 0u) << "the link goes on";
}

// An idle connection closes at the door's idle limit, not before; one whose
// call waits is not idle for the door (its link's client still has the
// server's own idle limit, ten minutes here).
TEST(Vxi11Door, AConnectionIdleForTheLimitClosesAndOneWaitingDoesNot) {
  Served s({}, 300ms);
  Link idle(s.core_port), waiting(s.core_port);
  waiting.SendRead(86400000);  // a day, the longest the door keeps
  s.Advance(299ms);
  EXPECT_FALSE(idle.channel.Closed());
  EXPECT_FALSE(s.Logged("closed: idle")) << s.server->Log();
  s.Advance(1ms);
  EXPECT_TRUE(idle.channel.Closed()) << s.server->Log();
  EXPECT_TRUE(s.Logged("closed: idle")) << s.server->Log();
  s.Advance(5min);
  EXPECT_FALSE(waiting.channel.Answered()) << "the waiting read's connection is open";
  EXPECT_EQ(s.server->Log().find("closed: idle"), s.server->Log().rfind("closed: idle"))
      << "one closed\n"
      << s.server->Log();
}

// A wrong secret over VXI-11 makes the address wait (500 ms first): the
// link's next message is held until then and runs at it, while a client
// from another address is served; the third wrong one closes the link.
TEST(Vxi11Door, AWrongSecretHoldsTheLinksNextMessageUntilTheBackOffEnds) {
  const std::string secret = "qv-door-secret";
  Served s(test::ConfigWithSecret(secret));
  RawClient other(s.server->Port(), "127.0.0.2");
  other.Send("SYST:PASS \"" + secret + "\"\n");
  Link link(s.core_port);
  ASSERT_EQ(link.Write("SYST:PASS \"guess\""), kNoError);
  // Sent once the guess has failed (sent ahead, it waits as well: below).
  ASSERT_TRUE(s.server->WaitForLog("waits 500 ms"));
  ASSERT_EQ(link.Write("SYST:PASS \"" + secret + "\";*OPC?"), kNoError);
  link.SendRead(60000);
  s.Advance(499ms);
  EXPECT_EQ(other.Query("REG:VAL 31,4;VAL? 31"), "4") << "another address is served meanwhile";
  s.server->TimeMoved();
  EXPECT_FALSE(link.channel.Answered()) << "held at 499 ms";
  s.Advance(1ms);
  EXPECT_EQ(link.ReadReply(), "1\n") << "run at 500 ms, the secret with it";
  EXPECT_EQ(link.Query("REG:VAL? 31"), "4\n");

  // The address failed before: its waits go on doubling, 1 s, then 2 s;
  // each guess is sent once the one before has failed.
  Link guesser(s.core_port);
  ASSERT_EQ(guesser.Write("SYST:PASS \"guess\""), kNoError);
  ASSERT_TRUE(s.server->WaitForLog("waits 1 s"));
  ASSERT_EQ(guesser.Write("SYST:PASS \"guess\""), kNoError);
  s.Advance(1s);
  ASSERT_TRUE(s.server->WaitForLog("waits 2 s"));
  ASSERT_EQ(guesser.Write("SYST:PASS \"guess\""), kNoError);
  s.Advance(1999ms);
  EXPECT_FALSE(s.Logged("(3 of 3)")) << s.server->Log();
  s.Advance(1ms);
  EXPECT_TRUE(s.server->WaitForLog("closing: too many tries without the secret"))
      << s.server->Log();
  s.server->TimeMoved();  // the round after the board's answer closes the client
  s.server->TimeMoved();
  EXPECT_EQ(guesser.Write("*OPC?"), 4) << "the link is gone (invalid link)";
  EXPECT_EQ(link.Query("*OPC?"), "1\n") << "the link with the secret is not";
}

// A link that writes faster than the board runs its messages is held at a
// program message's worth of work not yet run, as the raw socket stops
// reading such a client: the write past it waits and goes through once the
// board has caught up, or ends at its io_timeout (error 15) and then never
// runs. Every write answered "no error" runs.
TEST(Vxi11Door, WritesBeyondAMessagesWorthNotYetRunWaitForTheBoard) {
  test::BoardGate gate;
  server::ServerConfig config;
  config.limits.message_bytes = 8 * 13;  // eight of the 13-byte messages below
  config.board_clock = gate.Clock();
  Served s(config);
  Link link(s.core_port);
  auto value = [](int v) { return "REG:VAL 31," + std::to_string(v % 10); };  // 12 bytes, and END
  struct Case {
    int first;         // its messages' values: first .. first + 8
    bool board_comes;  // the board runs before the ninth write's io_timeout
  };
  for (const Case c : {Case{0, true}, Case{10, false}}) {
    SCOPED_TRACE(c.board_comes ? "the board catches up" : "the write times out");
    gate.Shut();
    ASSERT_EQ(link.Write(value(c.first)), kNoError);  // it holds the board at the gate
    gate.WaitForUnit();
    for (int v = c.first + 1; v < c.first + 8; ++v) ASSERT_EQ(link.Write(value(v)), kNoError) << v;
    link.SendWrite(value(c.first + 8));  // io_timeout 10 s
    s.Advance(9999ms);
    EXPECT_FALSE(link.channel.Answered()) << "a message's worth waits for the board";
    if (c.board_comes) {
      gate.Open();
      EXPECT_EQ(link.AnyError(device_write), kNoError);
      EXPECT_EQ(link.Query("REG:VAL? 31"), std::to_string((c.first + 8) % 10) + "\n");
    } else {
      s.Advance(1ms);
      EXPECT_EQ(link.AnyError(device_write), kIoTimeout);
      gate.Open();
      EXPECT_EQ(link.Query("REG:VAL? 31"), std::to_string((c.first + 7) % 10) + "\n")
          << "the write that timed out did not run";
    }
  }
}

// Guesses written ahead on two links of two connections (device_write
// answers as each is queued, before any has been weighed) wait for the
// back-off like those written later; each link closes at its third.
TEST(Vxi11Door, WrongSecretsWrittenAheadAreWeighedNoFasterThanTheBackOffAllows) {
  const std::string secret = "qv-door-secret";
  test::BoardGate gate;
  server::ServerConfig config = test::ConfigWithSecret(secret);
  config.limits.backoff = {500ms, 30s, 10min, 4096};
  config.limits.secret = 10min;  // the waits, not the secret's time, are under test
  config.board_clock = gate.Clock();
  Served s(config);
  RawClient other(s.server->Port(), "127.0.0.2");
  other.Send("SYST:PASS \"" + secret + "\"\n");
  ASSERT_EQ(other.Query("*OPC?"), "1");
  gate.Shut();
  other.Send("*OPC?\n");
  gate.WaitForUnit();
  Link first(s.core_port), second(s.core_port);
  for (int g = 0; g < 3; ++g) {
    ASSERT_EQ(first.Write("SYST:PASS \"guess\""), kNoError);
    ASSERT_EQ(second.Write("SYST:PASS \"guess\""), kNoError);
  }
  gate.Open();
  ASSERT_EQ(other.Line(), "1");
  test::ExpectGuessesWeighedOneWaitApart(*s.server, s.clock, other, 6, 500ms, 30s);
  s.server->TimeMoved();  // the round after the board's answer closes the client
  s.server->TimeMoved();
  EXPECT_EQ(first.Write("*OPC?"), 4) << "the link is gone (invalid link)";
  EXPECT_EQ(second.Write("*OPC?"), 4);
  EXPECT_EQ(s.server->CountInLog("wrong secret: 127.0.0.1 waits"), 6u) << s.server->Log();
}

// Connections with no link that gave the secret (here: none at all) take
// no place from one that has: a new connection beyond the limit closes the
// stranger that came first, and each is closed when the secret's time is
// up; with every place trusted the new one is refused.
TEST(Vxi11Door, ConnectionsWithoutTheSecretGiveTheirPlaceAndCloseAtTheSecretsTime) {
  const std::string secret = "qv-door-secret";
  Served s(test::ConfigWithSecret(secret), std::chrono::minutes(10), 3);
  CoreChannel first(s.core_port), second(s.core_port);
  Link trusted(s.core_port);
  ASSERT_EQ(trusted.Query("SYST:PASS \"" + secret + "\";*OPC?"), "1\n");
  CoreChannel third(s.core_port);
  ASSERT_TRUE(s.server->WaitForLog("its place went to a new connection")) << s.server->Log();
  s.server->TimeMoved();
  EXPECT_TRUE(first.Closed()) << "the stranger that came first";
  EXPECT_FALSE(second.Closed());
  s.Advance(9999ms);
  EXPECT_FALSE(second.Closed());
  EXPECT_FALSE(third.Closed());
  s.Advance(1ms);
  EXPECT_TRUE(second.Closed()) << s.server->Log();
  EXPECT_TRUE(third.Closed()) << s.server->Log();
  EXPECT_TRUE(s.Logged("closed: no link with the secret within 10 s")) << s.server->Log();
  s.Advance(5min);
  EXPECT_EQ(trusted.Query("*OPC?"), "1\n") << "the link with the secret keeps its place";

  Link two(s.core_port), three(s.core_port);
  ASSERT_EQ(two.Query("SYST:PASS \"" + secret + "\";*OPC?"), "1\n");
  ASSERT_EQ(three.Query("SYST:PASS \"" + secret + "\";*OPC?"), "1\n");
  CoreChannel refused(s.core_port);
  ASSERT_TRUE(s.server->WaitForLog("refused: 3 VXI-11 connections are open already"))
      << s.server->Log();
  s.server->TimeMoved();
  EXPECT_TRUE(refused.Closed());
  EXPECT_EQ(trusted.Query("*OPC?"), "1\n");
}

// A device clear while the board runs the link's query: its answer, which
// comes after the clear, is dropped with no error, and the next query is
// answered with its own; a raw-socket client's work queued behind it runs.
TEST(Vxi11Door, ADeviceClearDropsTheAnswerOfTheQueryRunningAsItCame) {
  test::BoardGate gate;
  server::ServerConfig config;
  config.board_clock = gate.Clock();
  Served s(config);
  RawClient other(s.server->Port());
  Link link(s.core_port);
  ASSERT_EQ(other.Query("REG:VAL 31,5;VAL? 31"), "5");
  ASSERT_EQ(link.Query("*OPC?"), "1\n");
  gate.Shut();
  ASSERT_EQ(link.Write("REG:VAL? 31"), kNoError);
  gate.WaitForUnit();  // the link's query holds the board
  other.Send("REG:VAL 31,7;VAL? 31\n");
  link.SendGeneric(device_clear);
  EXPECT_EQ(link.ErrorReply(), kNoError);
  gate.Open();
  EXPECT_EQ(other.Line().value_or("<none>"), "7") << "the other client's work ran";
  // Once the query has ended: no message available, nothing to read.
  EXPECT_EQ(link.StatusByte() & 0x10, 0);
  link.SendRead(0);
  EXPECT_EQ(link.ReadReply(), "error 15") << "the answer of the query before the clear";
  EXPECT_EQ(link.Query("REG:VAL? 31"), "7\n");
  EXPECT_EQ(link.Query("SYST:ERR?"), "0,\"No error\"\n") << "a clear is no interrupted query";
}

}  // namespace
}  // namespace qv
