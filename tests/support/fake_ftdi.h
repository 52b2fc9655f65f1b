#pragma once
// A fake FTDI adapter behind the backend's libftdi seam, in synchronous
// bit-bang mode: records the calls, and drives a simulated QV4183 from its
// pin levels, so that levels, not register values, reach the chip.

#include <string>
#include <vector>

#include "backends/ftdi_backend.h"
#include "sim/simulated_qv4183.h"

namespace qv::test {

struct FakeFtdi {
  std::vector<std::string> calls;
  std::vector<std::uint8_t> written;  // every byte of levels, in order
  std::vector<int> transfer_sizes;    // one per write call
  std::vector<std::uint8_t> pending;  // samples not read back yet
  int open_code = 0;                  // what opening returns
  int fail_write_after = -1;          // the write call that fails (-1: none)
  unsigned char mask = 0, mode = 0;
  FtdiPins pins;
  sim::SimulatedQV4183 chip;
  bool chip_attached = true;
};
extern FakeFtdi* ftdi;
extern const FtdiSystem kFakeFtdi;

}  // namespace qv::test
