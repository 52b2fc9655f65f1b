#pragma once
// A portmapper of our own (program 100000 version 2), for a machine where
// no rpcbind runs: GETPORT tells where the programs served here listen,
// DUMP lists them, NULL answers. Callers of rpcbind's versions 3 and 4 are
// told that only version 2 is here, which makes libtirpc's clients fall
// back to it. Nothing can be registered from outside.

#include <cstdint>
#include <string>
#include <vector>

#include "server/rpc_message.h"

namespace qv::rpc {

inline constexpr std::uint32_t kPortmapProgram = 100000;
inline constexpr std::uint16_t kPortmapPort = 111;

struct Mapping {
  std::uint32_t program, version;
  int protocol;  // IPPROTO_TCP or IPPROTO_UDP
  std::uint16_t port;
};

// The reply to a call for the portmapper program.
std::string AnswerPortmap(const Call& call, const std::vector<Mapping>& mappings);

}  // namespace qv::rpc
