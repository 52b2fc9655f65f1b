#include "server/portmapper.h"

#include <rpc/pmap_prot.h>

namespace qv::rpc {

std::string AnswerPortmap(const Call& call, const std::vector<Mapping>& mappings) {
  if (call.version != PMAPVERS) return VersionMismatch(call.xid, PMAPVERS, PMAPVERS);
  switch (call.procedure) {
    case PMAPPROC_NULL: return Nothing(call.xid);
    case PMAPPROC_GETPORT: {
      pmap asked{};
      if (!Arguments(call, Routine(xdr_pmap), &asked)) {
        return GarbageArguments(call.xid);
      }
      // Port 0: not served here. The version must match, as rpcbind asks.
      u_long port = 0;
      for (const Mapping& m : mappings) {
        if (m.program == asked.pm_prog && m.version == asked.pm_vers &&
            static_cast<u_long>(m.protocol) == asked.pm_prot) {
          port = m.port;
        }
      }
      return Success(call.xid, Routine(xdr_u_long), &port);
    }
    case PMAPPROC_DUMP: {
      std::vector<pmaplist> list(mappings.size());
      for (std::size_t i = 0; i < mappings.size(); ++i) {
        list[i].pml_map = {mappings[i].program, mappings[i].version,
                           static_cast<u_long>(mappings[i].protocol), mappings[i].port};
        list[i].pml_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
      }
      pmaplist* head = list.empty() ? nullptr : list.data();
      return Success(call.xid, Routine(xdr_pmaplist), &head);
    }
    case PMAPPROC_SET:
    case PMAPPROC_UNSET: {
      // Registrations from outside are refused: FALSE, as rpcbind answers them.
      bool_t done = FALSE;
      return Success(call.xid, Routine(xdr_bool), &done);
    }
    default: return ProcedureUnavailable(call.xid);
  }
}

}  // namespace qv::rpc
