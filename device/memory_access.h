#pragma once
// The fixed transaction sequences that reach SMEM and FMEM through
// RegMemAddr, RegMemData and RegMemCtrl. Locations and values saturate to
// one byte in the link.

#include <cstdint>

namespace qv {

// Data, MEMWR, location, no command: the location follows the command.
void MemWrite(std::int16_t base, std::int16_t location, std::int16_t value, std::int16_t delay);
// Location, SMEMRD, read data, no command. 0..255.
std::int16_t SMEMRead(std::int16_t base, std::int16_t location, std::int16_t delay);
// As SMEMRead with FMEMRD.
std::int16_t FMEMRead(std::int16_t base, std::int16_t location, std::int16_t delay);

}  // namespace qv
