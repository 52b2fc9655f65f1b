#pragma once
// The simulated chip's fixed tables: the factory FMEM contents and what a
// self-calibration leaves in SMEM. Deterministic, and different from each
// other at every location, so a test can tell which one SMEM holds.

#include <array>
#include <cstdint>

namespace qv::sim {

using MemoryTable = std::array<std::uint8_t, 256>;

const MemoryTable& FactoryTable();
const MemoryTable& SelfCalTable();

}  // namespace qv::sim
