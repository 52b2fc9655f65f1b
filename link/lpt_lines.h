#pragma once
// How the link uses the parallel port's registers.

#include <cstdint>

namespace qv::lpt {

inline constexpr std::int16_t kStatusOffset = 1;   // only ever read
inline constexpr std::int16_t kControlOffset = 2;  // only ever written

// Control register bits as the link drives them (bit 2 and 7..4 stay 0).
inline constexpr std::int16_t kClockAtRest = 1;    // cleared: first half of a pulse
inline constexpr std::int16_t kDataZero = 2;       // set: data level '0'
inline constexpr std::int16_t kSelect = 8;

// The only values the link writes to the control register.
inline constexpr std::int16_t kResetLow = 0;       // first half of the reset pulse
inline constexpr std::int16_t kIdle = 3;           // between transactions
inline constexpr std::int16_t kSelectData1 = 9;    // select on, data '1', clock at rest
inline constexpr std::int16_t kSelectData0 = 11;   // select on, data '0', clock at rest
inline constexpr std::int16_t kPulseWhileReading = 10;

// Status register: bit 7 carries the device output, inverted by the port.
inline constexpr std::int16_t kStatusBusy = 128;

constexpr std::int16_t StatusPort(std::int16_t base) {
  return static_cast<std::int16_t>(base + kStatusOffset);
}
constexpr std::int16_t ControlPort(std::int16_t base) {
  return static_cast<std::int16_t>(base + kControlOffset);
}
// A status value below 128 is the bit '1'.
constexpr char StatusBit(std::int16_t status) { return status < kStatusBusy ? '1' : '0'; }

}  // namespace qv::lpt
