#pragma once
// The calibration panel's device side.

#include <cstdint>
#include <optional>

#include "link/delay.h"

namespace qv {

// The indicators "Get CALSTAT" marks gray.
struct CalStatus {
  std::optional<int> calstat;  // reg::kCalStat* whose indicator is gray, if characters 3-4 matched
  bool valid = false;          // "CAL Is Valid": character 1 of the byte text is '0'
};

CalStatus GetCalStatus(std::int16_t base, std::int16_t delay = SPIDelay);
// Bits 2..0 of RegCal, 0..7.
int GetCalClk(std::int16_t base, std::int16_t delay = SPIDelay);
// The value is the whole register; no read comes first.
void SetCalClk(std::int16_t base, std::int16_t value, std::int16_t delay = SPIDelay);
// No command, then self-calibration; completion is not awaited.
void SelfCalibrate(std::int16_t base, std::int16_t delay = SPIDelay);
// No command, then the FMEM to SMEM transfer.
void TransferFmemToSmem(std::int16_t base, std::int16_t delay = SPIDelay);

// Caption of the indicator for a CALSTAT value: "Un-CAL", "Self-CAL", ...
const char* CalStatCaption(int calstat);

}  // namespace qv
