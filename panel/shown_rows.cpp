// What a row ran from outside the panels (a script's line, another client
// of a shared board) read or set, shown in the panels' controls and in the
// side windows opened so far, as their own clicks would leave them.

#include "panel/form4183spi.h"
#include "session/chip_effect.h"

namespace qv::panel {

void Form4183SPI::ShowRow(const Invocation& invocation, const ActionValues& values) {
  ShowInPanels(invocation, values);
  ShowInSideWindows(invocation, values);
}

void Form4183SPI::ShowInPanels(const Invocation& invocation, const ActionValues& values) {
  setup->Show(invocation, values);
  calibration->Show(invocation, values);
  memory->Show(invocation, values);
  sync->Show(invocation, values);
  anyRegister->Show(invocation, values);
}

void Form4183SPI::ShowInSideWindows(const Invocation& invocation, const ActionValues& values,
                                    const QWidget* except) {
  if (!registerMapWindow && !calibrationMemoryWindow) return;
  ShowEffect(EffectOf(invocation, values), RowName(invocation), except);
}

void Form4183SPI::ShowEffect(const ChipEffect& effect, const QString& row, const QWidget* except) {
  if (registerMapWindow && registerMapWindow != except) registerMapWindow->Show(effect, row);
  if (calibrationMemoryWindow && calibrationMemoryWindow != except)
    calibrationMemoryWindow->Show(effect, row);
}

QString RowName(const Invocation& invocation) {
  const std::string_view name = invocation.action->name;
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace qv::panel
