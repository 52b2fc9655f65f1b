#pragma once
// An emulated FTDI adapter at the FTDI backend's seam, with a simulated
// QV4183 wired to its pins as a board is to a real adapter: the chip sees
// every change of the driven pins when the adapter makes it, and the MISO
// pin reads the chip's output when the adapter samples it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/ftdi_options.h"
#include "backends/ftdi_system.h"
#include "sim/simulated_qv4183.h"
#include "support/ftdi_emulator.h"

namespace qv::test {

class EmulatedAdapter {
 public:
  // The adapters on the emulated bus (one FT232H unless given), the board
  // on the one opened, wired as `pins` says.
  explicit EmulatedAdapter(
      std::vector<EmulatedUsbDevice> bus = {EmulatedUsbDevice::Ft232h("QV0001")},
      FtdiPins pins = {});

  // What the backend opens the adapter with; each context it makes is this adapter.
  FtdiFactory Factory();
  // No board behind the pins: MISO floats, and the chip's pull-up reads it high.
  void Unplug() {
    emulator.AttachInputs(nullptr);
    board_attached_ = false;
  }

  FtdiEmulator emulator;
  sim::SimulatedQV4183 chip;
  FtdiPins pins;
  // Every change of the driven pins, with its time on the emulator's clock.
  std::vector<std::pair<std::uint8_t, std::int64_t>> output_changes;
  // The libftdi calls the backend made, in order ("open 0x0403:0x6014 QV0001 0",
  // "set_interface 1", "set_bitmode 0b 4", "set_baudrate 50000", "write 86", "read 8").
  std::vector<std::string> calls;

 private:
  bool board_attached_ = true;
};

}  // namespace qv::test
