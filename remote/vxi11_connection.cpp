#include "remote/vxi11_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "remote/tcp_connect.h"
// clang-format off
#include "vxi11.h"  // made by rpcgen; <rpc/rpc.h> first, which the portmapper's needs
#include <rpc/pmap_prot.h>
// clang-format on

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// VXI-11's flags and the reasons a read ends.
constexpr long kWriteEnd = 0x08;
constexpr long kReasonEnd = 0x04;
constexpr std::uint8_t kMessageAvailable = 0x10;
constexpr unsigned long kReadChunk = 1 << 20;

// VXI-11's error codes, for the messages.
std::string ErrorName(long code) {
  switch (code) {
    case 1: return "syntax error";
    case 3: return "device not accessible";
    case 4: return "invalid link identifier";
    case 5: return "parameter error";
    case 8: return "operation not supported";
    case 9: return "out of resources";
    case 11: return "the board is locked by another client";
    case 15: return "I/O timeout";
    case 17: return "I/O error";
    case 23: return "abort";
    default: return "error";
  }
}

std::string HostText(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

u_long Milliseconds(std::chrono::milliseconds d) {
  return static_cast<u_long>(std::clamp<long long>(d.count(), 0, 0x7fffffff));
}

timeval TimeVal(std::chrono::milliseconds d) {
  return {static_cast<time_t>(d.count() / 1000), static_cast<suseconds_t>(d.count() % 1000 * 1000)};
}

// The call waits for the server's own time limit and a little more.
std::chrono::milliseconds CallTime(std::chrono::milliseconds timeout) {
  return timeout + std::chrono::seconds(2);
}

}  // namespace

struct Vxi11Connection::Rpc {
  int fd = -1;
  CLIENT* client = nullptr;
  ~Rpc() { Close(false); }
  void Close(bool reset) {
    if (client) clnt_destroy(client);
    client = nullptr;
    if (fd >= 0) {
      if (reset) {
        // The server then runs nothing more of what this link queued.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      }
      ::close(fd);
    }
    fd = -1;
  }
  // Opens libtirpc's client on a connected socket; the socket blocks, with
  // libtirpc's own time limit on each call's answer and ours on sending.
  bool Open(int socket, const sockaddr* address, socklen_t length, rpcprog_t program,
            rpcvers_t version, std::chrono::milliseconds timeout) {
    fd = socket;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval send_limit = TimeVal(CallTime(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    netbuf where{length, length, const_cast<sockaddr*>(address)};
    client = clnt_vc_create(fd, &where, program, version, 0, 0);
    return client != nullptr;
  }
  clnt_stat Call(rpcproc_t procedure, xdrproc_t in, void* args, xdrproc_t out, void* result,
                 std::chrono::milliseconds timeout) {
    timeval limit = TimeVal(timeout);
    clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&limit));
    return clnt_call(client, procedure, in, static_cast<char*>(args), out,
                     static_cast<char*>(result), limit);
  }
};

Vxi11Connection::Vxi11Connection(const HostPort& host, const std::string& device,
                                 std::chrono::milliseconds timeout)
    : server_("TCPIP::" + HostText(host.host) + "::" + device + "::INSTR"),
      rpc_(std::make_unique<Rpc>()) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.host.c_str(), nullptr, &hints, &found); rc != 0)
    throw RemoteError("server " + server_ + ": " + ::gai_strerror(rc));
  const auto deadline = Clock::now() + timeout;
  std::string error = "no address";
  for (addrinfo* a = found; a && !rpc_->client; a = a->ai_next) {
    sockaddr_storage address{};
    std::memcpy(&address, a->ai_addr, a->ai_addrlen);
    auto set_port = [&](std::uint16_t port) {
      if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
      } else {
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
      }
    };
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    // The portmapper names the core channel's port.
    set_port(host.port);
    Rpc portmapper;
    const int fd = ConnectTcp(at, a->ai_addrlen, deadline, timeout, error);
    if (fd < 0) {
      error = "its portmapper (port " + std::to_string(host.port) + "): " + error;
      continue;
    }
    if (!portmapper.Open(fd, at, a->ai_addrlen, PMAPPROG, PMAPVERS, timeout)) {
      error = "its portmapper: " + std::string(clnt_spcreateerror("")).substr(2);
      continue;
    }
    pmap ask{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    u_long port = 0;
    if (const clnt_stat rc = portmapper.Call(PMAPPROC_GETPORT, (xdrproc_t)xdr_pmap, &ask,
                                             (xdrproc_t)xdr_u_long, &port, timeout);
        rc != RPC_SUCCESS) {
      error = "its portmapper: " + std::string(clnt_sperrno(rc));
      continue;
    }
    portmapper.Close(false);
    if (port == 0 || port > 65535) {
      error = "its portmapper knows no VXI-11 core channel (qv4183-server serves one with --vxi11)";
      continue;
    }
    set_port(static_cast<std::uint16_t>(port));
    const int core = ConnectTcp(at, a->ai_addrlen, deadline, timeout, error);
    if (core < 0) {
      error = "its VXI-11 port " + std::to_string(port) + ": " + error;
      continue;
    }
    if (!rpc_->Open(core, at, a->ai_addrlen, DEVICE_CORE, DEVICE_CORE_VERSION, timeout)) {
      error = std::string(clnt_spcreateerror("")).substr(2);
      rpc_->Close(false);
    }
  }
  ::freeaddrinfo(found);
  if (!rpc_->client) throw RemoteError("cannot reach the board server " + server_ + ": " + error);

  Create_LinkParms parms{static_cast<long>(::getpid()), false, 0,
                         const_cast<char*>(device.c_str())};
  Create_LinkResp link{};
  if (const clnt_stat rc = rpc_->Call(create_link, (xdrproc_t)xdr_Create_LinkParms, &parms,
                                      (xdrproc_t)xdr_Create_LinkResp, &link, timeout);
      rc != RPC_SUCCESS) {
    rpc_->Close(false);
    throw RemoteError("the board server " + server_ + " opened no link: " + clnt_sperrno(rc));
  }
  if (link.error != 0) {
    rpc_->Close(false);
    throw RemoteError("the board server " + server_ + " opened no link to " + device + ": " +
                      ErrorName(link.error) + " (VXI-11 error " + std::to_string(link.error) +
                      (link.error == 3 ? "; it serves inst0)" : ")"));
  }
  link_ = link.lid;
  // VXI-11 promises every device takes at least 1024 bytes a write.
  max_write_ = std::max<std::size_t>(link.maxRecvSize, 1024);
}

Vxi11Connection::~Vxi11Connection() {
  if (!rpc_->client) return;
  Device_Link link = link_;
  Device_Error error{};
  rpc_->Call(destroy_link, (xdrproc_t)xdr_Device_Link, &link, (xdrproc_t)xdr_Device_Error, &error,
             std::chrono::seconds(1));
}

void Vxi11Connection::Lost(ConnectionLost::Cause cause, const std::string& why) {
  rpc_->Close(true);
  throw ConnectionLost(cause, why,
                       "the connection to the board server " + server_ + " was lost: " + why);
}

void Vxi11Connection::Send(std::string_view message, std::chrono::milliseconds timeout) {
  if (!rpc_->client)
    throw RemoteError("the connection to the board server " + server_ + " is closed");
  if (unread_) {
    // Asked once the messages before have run: whether one left an answer.
    Device_GenericParms parms{link_, 0, 0, Milliseconds(timeout)};
    Device_ReadStbResp status{};
    const clnt_stat rc = rpc_->Call(device_readstb, (xdrproc_t)xdr_Device_GenericParms, &parms,
                                    (xdrproc_t)xdr_Device_ReadStbResp, &status, CallTime(timeout));
    if (rc == RPC_TIMEDOUT)
      Lost(ConnectionLost::Cause::Silent, "no answer within " + Seconds(timeout));
    if (rc != RPC_SUCCESS) Lost(ConnectionLost::Cause::Failed, clnt_sperrno(rc));
    if (status.error == 15)
      Lost(ConnectionLost::Cause::Silent, "no answer within " + Seconds(timeout));
    if (status.error != 0)
      throw RemoteError("the board server " + server_ +
                        " gave no status byte: " + ErrorName(status.error) + " (VXI-11 error " +
                        std::to_string(status.error) + ")");
    if (status.stb & kMessageAvailable) read_ahead_.push_back(ReadMessage(timeout));
    unread_ = false;
  }
  for (std::size_t sent = 0; sent < message.size() || sent == 0;) {
    const std::size_t n = std::min(message.size() - sent, max_write_);
    const bool last = sent + n == message.size();
    Device_WriteParms parms{link_,
                            Milliseconds(timeout),
                            0,
                            last ? kWriteEnd : 0,
                            {static_cast<u_int>(n), const_cast<char*>(message.data() + sent)}};
    Device_WriteResp written{};
    const clnt_stat rc = rpc_->Call(device_write, (xdrproc_t)xdr_Device_WriteParms, &parms,
                                    (xdrproc_t)xdr_Device_WriteResp, &written, CallTime(timeout));
    if (rc == RPC_TIMEDOUT)
      Lost(ConnectionLost::Cause::Silent, "it took nothing for " + Seconds(timeout));
    if (rc != RPC_SUCCESS) Lost(ConnectionLost::Cause::Failed, clnt_sperrno(rc));
    if (written.error == 11 && sent == 0)
      throw RemoteError("the board server " + server_ +
                        " refused the message, nothing of it run: " + ErrorName(written.error) +
                        " (VXI-11 error 11)");
    if (written.error != 0)
      Lost(ConnectionLost::Cause::Failed, "device_write: " + ErrorName(written.error) +
                                              " (VXI-11 error " + std::to_string(written.error) +
                                              ")");
    sent += std::min<std::size_t>(written.size, n);
    if (last && sent == message.size()) break;
  }
  unread_ = true;
}

std::string Vxi11Connection::Receive(std::chrono::milliseconds timeout) {
  if (!read_ahead_.empty()) {
    std::string message = std::move(read_ahead_.front());
    read_ahead_.pop_front();
    return message;
  }
  if (!rpc_->client)
    throw RemoteError("the connection to the board server " + server_ + " is closed");
  std::string message = ReadMessage(timeout);
  unread_ = false;
  return message;
}

std::string Vxi11Connection::ReadMessage(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string message;
  for (;;) {
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                 std::chrono::milliseconds(0));
    Device_ReadParms parms{link_, kReadChunk, Milliseconds(left), 0, 0, 0};
    Device_ReadResp read{};
    const clnt_stat rc = rpc_->Call(device_read, (xdrproc_t)xdr_Device_ReadParms, &parms,
                                    (xdrproc_t)xdr_Device_ReadResp, &read, CallTime(left));
    if (rc == RPC_TIMEDOUT)
      Lost(ConnectionLost::Cause::Silent, "no answer within " + Seconds(timeout));
    if (rc != RPC_SUCCESS) Lost(ConnectionLost::Cause::Failed, clnt_sperrno(rc));
    const long error = read.error;
    const long reason = read.reason;
    if (read.data.data_val) message.append(read.data.data_val, read.data.data_len);
    xdr_free((xdrproc_t)xdr_Device_ReadResp, reinterpret_cast<char*>(&read));
    if (error == 15) Lost(ConnectionLost::Cause::Silent, "no answer within " + Seconds(timeout));
    if (error != 0)
      Lost(ConnectionLost::Cause::Failed,
           "device_read: " + ErrorName(error) + " (VXI-11 error " + std::to_string(error) + ")");
    if (message.size() > kResponseLimit)
      Lost(ConnectionLost::Cause::Failed,
           "an answer longer than " + std::to_string(kResponseLimit) + " bytes");
    if (reason & kReasonEnd) break;
  }
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

}  // namespace qv
