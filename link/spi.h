#pragma once
// SPI transactions bit-banged on the control register, sampled on status bit 7.

#include <array>
#include <cstdint>
#include <string>

namespace qv {

// Transaction buffers: position i (1..4) of the design is element i-1.
using SPIWriteBuffer = std::array<std::int16_t, 4>;
using SPIReadBuffer = std::array<std::string, 4>;

inline constexpr std::int16_t kSPIMaxCount = 4;

// Select, instruction byte (direction, count-1, 5-bit address), `count`
// data bytes from the buffer, deselect. Counts above 4 send four bytes
// (the buffer holds no more); counts below 1 send the instruction alone.
void SPIWrite(std::int16_t base, std::int16_t count, std::int16_t reg, const SPIWriteBuffer& buffer,
              std::int16_t delay);

// As SPIWrite, reading `count` byte texts into the buffer. Between bytes of
// a multi-byte read one extra clock pulse moves the device to its next byte.
void SPIRead(std::int16_t base, std::int16_t count, std::int16_t reg, SPIReadBuffer& buffer,
             std::int16_t delay);

// Always eight clocked steps; characters past the eighth are ignored, and a
// missing or non-binary character keeps the data line where it was.
void SPIShiftOut(std::int16_t base, std::string bits, std::int16_t delay);

// Eight samples with seven pulses between them; the first sample is taken
// as the device presents it after the previous byte's last pulse.
std::string SPIShiftIn(std::int16_t base, std::int16_t delay);

}  // namespace qv
