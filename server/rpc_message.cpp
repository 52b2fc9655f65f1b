#include "server/rpc_message.h"

#include <cstring>
#include <vector>

namespace qv::rpc {
namespace {

// Every reply is a fixed header and results no larger than a read's data.
std::string Encode(rpc_msg& reply, std::size_t results_bytes) {
  std::vector<char> buffer(results_bytes + 64);
  XDR xdr;
  xdrmem_create(&xdr, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
  const bool ok = xdr_replymsg(&xdr, &reply);
  const u_int length = xdr_getpos(&xdr);
  xdr_destroy(&xdr);
  return ok ? std::string(buffer.data(), length) : std::string();
}

rpc_msg Accepted(std::uint32_t xid, accept_stat status) {
  rpc_msg reply{};
  reply.rm_xid = xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_ACCEPTED;
  reply.acpted_rply.ar_verf = _null_auth;
  reply.acpted_rply.ar_stat = status;
  reply.acpted_rply.ar_results.where = nullptr;
  reply.acpted_rply.ar_results.proc =
      reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
  return reply;
}

// Results are sized by encoding them once into a counting stream.
std::size_t Size(xdrproc_t routine, const void* results) {
  return xdr_sizeof(routine, const_cast<void*>(results));
}

}  // namespace

Parsed ParseCall(std::string record, Call& call) {
  // Credentials and verifiers are kept in these (400 bytes at most each),
  // so decoding allocates nothing; they are not used: every caller is
  // treated alike, the secret travels in the messages.
  char credentials[MAX_AUTH_BYTES], verifier[MAX_AUTH_BYTES];
  rpc_msg message{};
  message.rm_call.cb_cred.oa_base = credentials;
  message.rm_call.cb_verf.oa_base = verifier;
  if (record.size() < 8) return Parsed::Garbage;
  XDR xdr;
  xdrmem_create(&xdr, record.data(), static_cast<u_int>(record.size()), XDR_DECODE);
  // The xid and direction first: a call with another RPC version must still
  // be answered with its xid.
  std::uint32_t xid = 0, direction = 0;
  if (!xdr_u_int32_t(&xdr, &xid) || !xdr_u_int32_t(&xdr, &direction)) {
    xdr_destroy(&xdr);
    return Parsed::Garbage;
  }
  call.xid = xid;
  if (direction != CALL) {
    xdr_destroy(&xdr);
    return direction == REPLY ? Parsed::Reply : Parsed::Garbage;
  }
  std::uint32_t version = 0;
  if (!xdr_u_int32_t(&xdr, &version)) {
    xdr_destroy(&xdr);
    return Parsed::Garbage;
  }
  if (version != RPC_MSG_VERSION) {
    xdr_destroy(&xdr);
    return Parsed::OtherVersion;
  }
  xdr_setpos(&xdr, 0);
  const bool ok = xdr_callmsg(&xdr, &message);
  const u_int position = xdr_getpos(&xdr);
  xdr_destroy(&xdr);
  if (!ok) return Parsed::Garbage;
  call.program = static_cast<std::uint32_t>(message.rm_call.cb_prog);
  call.version = static_cast<std::uint32_t>(message.rm_call.cb_vers);
  call.procedure = static_cast<std::uint32_t>(message.rm_call.cb_proc);
  call.arguments = position;
  call.record = std::move(record);
  return Parsed::Call;
}

bool Arguments(const Call& call, xdrproc_t routine, void* into) {
  XDR xdr;
  xdrmem_create(&xdr, const_cast<char*>(call.record.data()), static_cast<u_int>(call.record.size()),
                XDR_DECODE);
  bool ok = xdr_setpos(&xdr, call.arguments) && routine(&xdr, into);
  xdr_destroy(&xdr);
  return ok;
}

std::string Success(std::uint32_t xid, xdrproc_t routine, const void* results) {
  rpc_msg reply = Accepted(xid, SUCCESS);
  reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(const_cast<void*>(results));
  reply.acpted_rply.ar_results.proc = routine;
  return Encode(reply, Size(routine, results));
}

std::string Nothing(std::uint32_t xid) {
  rpc_msg reply = Accepted(xid, SUCCESS);
  return Encode(reply, 0);
}

std::string ProgramUnavailable(std::uint32_t xid) {
  rpc_msg reply = Accepted(xid, PROG_UNAVAIL);
  return Encode(reply, 0);
}

std::string VersionMismatch(std::uint32_t xid, std::uint32_t low, std::uint32_t high) {
  rpc_msg reply = Accepted(xid, PROG_MISMATCH);
  reply.acpted_rply.ar_vers.low = low;
  reply.acpted_rply.ar_vers.high = high;
  return Encode(reply, 0);
}

std::string ProcedureUnavailable(std::uint32_t xid) {
  rpc_msg reply = Accepted(xid, PROC_UNAVAIL);
  return Encode(reply, 0);
}

std::string GarbageArguments(std::uint32_t xid) {
  rpc_msg reply = Accepted(xid, GARBAGE_ARGS);
  return Encode(reply, 0);
}

std::string BadVersion(std::uint32_t xid) {
  rpc_msg reply{};
  reply.rm_xid = xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_DENIED;
  reply.rjcted_rply.rj_stat = RPC_MISMATCH;
  reply.rjcted_rply.rj_vers.low = RPC_MSG_VERSION;
  reply.rjcted_rply.rj_vers.high = RPC_MSG_VERSION;
  return Encode(reply, 0);
}

}  // namespace qv::rpc
