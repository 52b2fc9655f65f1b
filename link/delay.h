#pragma once
// Counted busy-wait delays. A delay is a number of loop passes, not a time.

#include <cstdint>

namespace qv {

// The delay count every caller hands to the transaction routines.
inline constexpr std::int16_t SPIDelay = 32767;

// Runs `count` passes (none if count < 1) and returns the pass counter,
// a 16-bit signed value that ends at exactly `count`.
std::int16_t BusyWait(std::int16_t count);

// Tells the port backend, then busy-waits `count` passes unless the backend
// holds the delay itself.
void Delay(std::int16_t count);

// The time one busy-wait pass takes here, measured over a few long delays.
double MeasureDelayPassNs();

// Delay(32767) once for each value 1..times; the unit is fixed, not SPIDelay.
void DelayTimes(std::int16_t times);

}  // namespace qv
