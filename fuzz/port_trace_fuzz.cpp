// Trace lines and the transaction decoder: any text as trace lines, any
// bytes as port operations, every transaction described.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/register_map.h"
#include "device/transaction_text.h"
#include "link/port_op.h"
#include "link/spi_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    try {
      qv::ParsePortOp(std::string_view(text).substr(at, end - at));
    } catch (const std::invalid_argument&) {
    }
    at = end + 1;
  }
  std::vector<qv::PortOp> ops;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto kind = static_cast<qv::PortOp::Kind>(data[i] % 3);
    ops.push_back({kind, static_cast<std::uint16_t>(0x378 + (data[i] >> 6)), data[i + 1]});
  }
  for (const auto& t : qv::DecodeTransactions(ops)) {
    qv::DescribeTransaction(t, true);
    qv::TransactionFields(t);
  }
  return 0;
}
