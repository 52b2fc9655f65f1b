#include "support/transactions.h"

#include <iomanip>

namespace qv::test {

std::ostream& operator<<(std::ostream& os, const Txn& t) {
  if (t.dir == 'H') return os << "HWReset";
  return os << t.dir << "(0x" << std::hex << std::setw(2) << std::setfill('0') << t.reg << ", 0x"
            << std::setw(2) << t.byte << std::dec << ")";
}

Txn W(int reg, int byte) {
  return {'W', reg, byte};
}
Txn R(int reg, int byte) {
  return {'R', reg, byte};
}
Txn HWReset() {
  return {'H', 0, 0};
}

std::vector<Txn> Transactions(const std::vector<PortOp>& ops) {
  std::vector<Txn> out;
  for (const auto& t : DecodeTransactions(ops)) {
    if (t.kind == SpiTransaction::Kind::HardwareReset) {
      out.push_back(HWReset());
      continue;
    }
    EXPECT_TRUE(t.complete) << "incomplete transaction at register " << t.address;
    out.push_back({t.kind == SpiTransaction::Kind::Write ? 'W' : 'R', t.address,
                   t.bytes.empty() ? -1 : t.bytes.front()});
  }
  return out;
}

std::vector<int> ControlWrites(const std::vector<PortOp>& ops) {
  std::vector<int> values;
  for (const auto& op : ops) {
    if (op.kind == PortOp::Kind::Out) values.push_back(op.value);
  }
  return values;
}

}  // namespace qv::test
