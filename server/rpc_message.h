#pragma once
// ONC RPC calls and replies (version 2 of the message protocol) through
// libtirpc's XDR routines: a call's header decoded from a record, its
// arguments decoded by the routine rpcgen made for them, and replies
// encoded for each way a call can end.

#include <rpc/rpc.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::rpc {

struct Call {
  std::uint32_t xid = 0;
  std::uint32_t program = 0, version = 0, procedure = 0;
  std::string record;      // the whole message
  unsigned arguments = 0;  // where in it the arguments start
};

enum class Parsed { Call, Reply, OtherVersion, Garbage };

// A call's header from one record. Reply: a reply, which is never answered
// (two peers would answer each other's replies for ever); OtherVersion: a
// call of an RPC version other than 2 (`call.xid` is set and BadVersion()
// answers it); Garbage: the header does not decode (nothing can be answered).
Parsed ParseCall(std::string record, Call& call);

// Decodes the call's arguments with `routine` into `into`; false when they
// do not decode. Free them with xdr_free(routine, into) either way.
bool Arguments(const Call& call, xdrproc_t routine, void* into);

// A routine of any argument type as libtirpc takes it.
template <typename T>
xdrproc_t Routine(bool_t (*routine)(XDR*, T*)) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(routine));
}

// Replies: the results encoded by `routine`, or how the call was refused.
std::string Nothing(std::uint32_t xid);  // success without results
std::string Success(std::uint32_t xid, xdrproc_t routine, const void* results);
std::string ProgramUnavailable(std::uint32_t xid);
std::string VersionMismatch(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
std::string ProcedureUnavailable(std::uint32_t xid);
std::string GarbageArguments(std::uint32_t xid);
std::string BadVersion(std::uint32_t xid);  // an RPC message version other than 2

}  // namespace qv::rpc
