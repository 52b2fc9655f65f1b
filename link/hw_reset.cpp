#include "link/hw_reset.h"

#include "link/delay.h"
#include "link/lpt_lines.h"
#include "link/port_io.h"

namespace qv {

void HWResetPulse(std::int16_t base) {
  Out32(lpt::ControlPort(base), lpt::kResetLow);
  DelayTimes(10);
  Out32(lpt::ControlPort(base), lpt::kIdle);
  DelayTimes(10);
}

}  // namespace qv
