#include "support/ftdi_clock_divisor.h"

namespace qv::test {
namespace {

constexpr int64_t kHighClock = 120'000'000;  // H series, divided by 10
constexpr int64_t kBaseClock = 48'000'000;   // every chip, divided by 16

bool IsHighSpeed(ftdi_chip_type type) {
  return type == TYPE_2232H || type == TYPE_4232H || type == TYPE_232H;
}

// A divisor is a whole part and eighths; below 2 only 1, 1.5 and 2 exist. The
// rate is rounded to the nearest eighth, then the achieved rate to the nearest
// whole baud, both from a sixteenth (one bit more than the eighths).
int RateFromClock(int64_t baud, int64_t clock, int64_t divide) {
  const int64_t base = clock / divide;
  if (baud >= base) return static_cast<int>(base);
  if (baud >= clock / (divide + divide / 2)) return static_cast<int>(clock / (divide + divide / 2));
  if (baud >= clock / (2 * divide)) return static_cast<int>(clock / (2 * divide));
  const int64_t sixteenths = clock * 16 / divide / baud;
  int64_t eighths = sixteenths / 2 + (sixteenths & 1);
  if (eighths > 0x20000) eighths = 0x1ffff;
  const int64_t doubled = clock * 16 / divide / eighths;
  return static_cast<int>(doubled / 2 + (doubled & 1));
}

}  // namespace

ClockDivisor NearestDivisor(int64_t baud, ftdi_chip_type type) {
  if (baud <= 0) return {};
  if (IsHighSpeed(type) && baud * 10 > kHighClock / 0x3fff) {
    return {RateFromClock(baud, kHighClock, 10), true};
  }
  return {RateFromClock(baud, kBaseClock, 16), false};
}

bool WithinTolerance(int64_t asked, int64_t actual) {
  if (actual * 2 < asked) return false;
  return actual < asked ? actual * 21 >= asked * 20 : asked * 21 >= actual * 20;
}

int64_t BitBangBytesPerSecond(const ClockDivisor& divisor, ftdi_chip_type type) {
  const int64_t per_tick = IsHighSpeed(type) && divisor.ten_mhz ? 5 : 16;
  return int64_t{divisor.baud} * per_tick;
}

}  // namespace qv::test
