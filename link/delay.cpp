#include "link/delay.h"

#include <chrono>

#include "link/port_io.h"

namespace qv {

std::int16_t BusyWait(std::int16_t count) {
  // volatile keeps every pass: the optimiser may neither drop nor fold the loop.
  volatile std::int16_t passes = 0;
  while (passes < count) passes = static_cast<std::int16_t>(passes + 1);
  return passes;
}

void Delay(std::int16_t count) {
  PortBackend& port = CurrentPortBackend();
  port.DelayNotice(count);
  // An adapter holds the levels itself: waiting here as well would pay twice.
  if (!port.HoldsDelays()) BusyWait(count);
}

double MeasureDelayPassNs() {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) BusyWait(SPIDelay);
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / (8.0 * SPIDelay);
}

void DelayTimes(std::int16_t times) {
  for (std::int16_t i = 1; i <= times; ++i) {
    Delay(32767);
    if (i == 32767) break;  // the counter would wrap
  }
}

}  // namespace qv
