#pragma once
// The baud-rate divisor an FTDI chip is programmed with, as libftdi chooses it,
// and the byte clock of synchronous bit-bang that follows from it.

#include <ftdi.h>

#include <cstdint>

namespace qv::test {

struct ClockDivisor {
  int baud = 0;          // the rate the divisor gives; 0 or less when none does
  bool ten_mhz = false;  // H series: divided from 120 MHz / 10 rather than 48 MHz / 16
};

// The divisor nearest to `baud` on a chip of `type` (the rate already multiplied
// by 4 when bit-bang is on, as libftdi does before it asks).
ClockDivisor NearestDivisor(int64_t baud, ftdi_chip_type type);

// libftdi refuses a divisor more than about 5 % away from the rate asked for.
bool WithinTolerance(int64_t asked, int64_t actual);

// Bytes per second clocked in synchronous bit-bang: the H series clock 5 bytes
// per baud tick on their 12 MHz base and 16 on the 3 MHz one; the older chips 16.
int64_t BitBangBytesPerSecond(const ClockDivisor& divisor, ftdi_chip_type type);

}  // namespace qv::test
