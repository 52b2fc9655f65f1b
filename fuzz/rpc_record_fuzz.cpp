// The VXI-11 door's reading of what a peer sends, from any bytes: record
// marking fed in uneven pieces, the RPC call header, the arguments of every
// core and abort channel procedure through rpcgen's routines, and the
// portmapper's answers. Nothing is sent anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "server/portmapper.h"
#include "server/rpc_message.h"
#include "server/rpc_record.h"
#include "vxi11.h"

namespace {

template <typename T>
void Decode(const qv::rpc::Call& call, bool_t (*routine)(XDR*, T*)) {
  T value{};
  qv::rpc::Arguments(call, qv::rpc::Routine(routine), &value);
  xdr_free(qv::rpc::Routine(routine), reinterpret_cast<char*>(&value));
}

void Arguments(const qv::rpc::Call& call) {
  switch (call.procedure) {
    case create_link: Decode(call, xdr_Create_LinkParms); break;
    case device_write: Decode(call, xdr_Device_WriteParms); break;
    case device_read: Decode(call, xdr_Device_ReadParms); break;
    case device_lock: Decode(call, xdr_Device_LockParms); break;
    case device_enable_srq: Decode(call, xdr_Device_EnableSrqParms); break;
    case device_docmd: Decode(call, xdr_Device_DocmdParms); break;
    case create_intr_chan: Decode(call, xdr_Device_RemoteFunc); break;
    case device_unlock:
    case destroy_link: Decode(call, xdr_Device_Link); break;
    default: Decode(call, xdr_Device_GenericParms); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the pieces the stream arrives in; the rest is the stream.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<qv::rpc::Mapping> mappings = {{100000, 2, 6, 111}, {0x0607AF, 1, 6, 1024}};
  qv::rpc::RecordReader reader(8192);
  std::vector<std::string> records;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!reader.Feed(bytes.substr(at, piece), records)) break;
  }
  // The same bytes as one datagram, as the portmapper's UDP socket takes them.
  records.emplace_back(bytes);
  for (std::string& record : records) {
    qv::rpc::Call call;
    if (qv::rpc::ParseCall(std::move(record), call) != qv::rpc::Parsed::Call) continue;
    Arguments(call);
    qv::rpc::AnswerPortmap(call, mappings);
  }
  return 0;
}
