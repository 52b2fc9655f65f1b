#include "sim/calibration_tables.h"

namespace qv::sim {
namespace {

MemoryTable Make(unsigned step, unsigned offset) {
  MemoryTable table{};
  for (unsigned i = 0; i < table.size(); ++i)
    table[i] = static_cast<std::uint8_t>(i * step + offset);
  return table;
}

}  // namespace

// 97i+31 and 53i+200 differ by 44i-169, which is odd and so never 0 mod 256.
const MemoryTable& FactoryTable() {
  static const MemoryTable table = Make(97, 31);
  return table;
}

const MemoryTable& SelfCalTable() {
  static const MemoryTable table = Make(53, 200);
  return table;
}

}  // namespace qv::sim
