// What a row ran from outside the panels (a script's line, another client
// of a shared board) read or set, shown in the panels' controls and in the
// side windows opened so far, as their own clicks would leave them.

#include "panel/form4183spi.h"

namespace qv::panel {

void Form4183SPI::ShowRow(const Invocation& invocation, const ActionValues& values) {
  setup->Show(invocation, values);
  calibration->Show(invocation, values);
  memory->Show(invocation, values);
  sync->Show(invocation, values);
  anyRegister->Show(invocation, values);
  ShowInSideWindows(invocation, values);
}

void Form4183SPI::ShowInSideWindows(const Invocation& invocation, const ActionValues& values,
                                    const QWidget* except) {
  if (registerMapWindow && registerMapWindow != except) registerMapWindow->Show(invocation, values);
  if (calibrationMemoryWindow && calibrationMemoryWindow != except)
    calibrationMemoryWindow->Show(invocation, values);
}

}  // namespace qv::panel
