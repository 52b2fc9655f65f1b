// qv4183-panel: the control panel window.

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>

#include "panel/form4183spi.h"
#include "session/port_session.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("qv4183-panel");
  QApplication::setApplicationVersion(QV_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Control panel for the QV4183 DAC evaluation board on a parallel port.\n"
      "By default LPT1 (0x378) is driven through Linux ppdev.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption simulate("simulate", "Drive a simulated QV4183 on LPT1 (LPT2 is empty).");
  const QCommandLineOption device("device", "Serve LPT1 (0x378) with this ppdev device, e.g. a PCIe card.",
                                  "/dev/parportN");
  const QCommandLineOption trace("trace", "Write every port operation to FILE.", "FILE");
  const QCommandLineOption vcd("vcd", "Write a waveform of the SPI lines to FILE (VCD).", "FILE");
  parser.addOptions({simulate, device, trace, vcd});
  parser.process(app);

  qv::SessionOptions options;
  options.simulate = parser.isSet(simulate);
  options.device = parser.value(device).toStdString();
  options.trace_path = parser.value(trace).toStdString();
  options.vcd_path = parser.value(vcd).toStdString();
  if (options.simulate && !options.device.empty()) {
    std::fprintf(stderr, "qv4183-panel: --simulate and --device exclude each other\n");
    return 2;
  }

  std::unique_ptr<qv::PortSession> session;
  try {
    session = std::make_unique<qv::PortSession>(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv4183-panel: %s\n", e.what());
    return 1;
  }
  qv::panel::Form4183SPI window(*session);
  window.show();
  return app.exec();
}
