#include "link/spi.h"

#include <algorithm>

#include "link/bit_text.h"
#include "link/delay.h"
#include "link/lpt_lines.h"
#include "link/port_io.h"

namespace qv {
namespace {

void WriteControl(std::int16_t base, std::int16_t value, std::int16_t delay) {
  Out32(lpt::ControlPort(base), value);
  Delay(delay);
}

std::string Instruction(char direction, std::int16_t count, std::int16_t reg) {
  return direction + Int2Bin(static_cast<std::int16_t>(count - 1), 2) + Int2Bin(reg, 5);
}

std::int16_t DataBytes(std::int16_t count) {
  return std::clamp<std::int16_t>(count, 0, kSPIMaxCount);
}

}  // namespace

void SPIShiftOut(std::int16_t base, std::string bits, std::int16_t delay) {
  std::int16_t c = lpt::kSelectData0;
  char level = '0';
  for (std::size_t k = 0; k < 8; ++k) {
    const char bit = k < bits.size() ? bits[k] : '\0';
    if (bit == '0' && level == '1') {
      c = static_cast<std::int16_t>(c + lpt::kDataZero);
      WriteControl(base, c, delay);
      level = '0';
    } else if (bit == '1' && level == '0') {
      c = static_cast<std::int16_t>(c - lpt::kDataZero);
      WriteControl(base, c, delay);
      level = '1';
    }
    WriteControl(base, static_cast<std::int16_t>(c - lpt::kClockAtRest), delay);
    WriteControl(base, c, delay);
  }
  WriteControl(base, lpt::kSelectData0, delay);
}

std::string SPIShiftIn(std::int16_t base, std::int16_t delay) {
  // Each sample is asked for in its place between the pulses; the eight
  // come back together once the byte has been clocked in.
  for (int k = 1; k <= 8; ++k) {
    Inp32Later(lpt::StatusPort(base));
    if (k < 8) {
      WriteControl(base, lpt::kPulseWhileReading, delay);
      WriteControl(base, lpt::kSelectData0, delay);
    }
  }
  Delay(delay);
  std::string text;
  text.reserve(8);
  for (const std::int16_t status : CollectInputs()) text += lpt::StatusBit(status);
  return text;
}

void SPIWrite(std::int16_t base, std::int16_t count, std::int16_t reg, const SPIWriteBuffer& buffer,
              std::int16_t delay) {
  WriteControl(base, lpt::kSelectData0, delay);
  SPIShiftOut(base, Instruction('0', count, reg), delay);
  for (std::int16_t i = 0; i < DataBytes(count); ++i) {
    SPIShiftOut(base, Int2Bin(buffer[static_cast<std::size_t>(i)], 8), delay);
  }
  WriteControl(base, lpt::kIdle, delay);
}

void SPIRead(std::int16_t base, std::int16_t count, std::int16_t reg, SPIReadBuffer& buffer,
             std::int16_t delay) {
  WriteControl(base, lpt::kSelectData0, delay);
  SPIShiftOut(base, Instruction('1', count, reg), delay);
  for (std::int16_t i = 0; i < DataBytes(count); ++i) {
    if (i > 0) {
      // The eighth pulse of the previous byte: without it both bytes would
      // see the same first bit.
      WriteControl(base, lpt::kPulseWhileReading, delay);
      WriteControl(base, lpt::kSelectData0, delay);
    }
    buffer[static_cast<std::size_t>(i)] = SPIShiftIn(base, delay);
  }
  WriteControl(base, lpt::kIdle, delay);
}

}  // namespace qv
