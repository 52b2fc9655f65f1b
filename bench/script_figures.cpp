// Recording and running scripts on the simulated chip with the real delays:
// what recording adds to an action, what the script window costs per line
// when a recording grows long (Auto Read for an hour is 115 200 lines), and
// what "Run Script" costs against qv4183ctl -f running the same script.

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/figure_report.h"
#include "cli/ctl.h"
#include "link/hex_text.h"
#include "panel/form4183spi.h"
#include "session/port_session.h"

using qv::bench::Time;

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  qv::SessionOptions options;
  options.backend_name = std::string(qv::kSimulatedBackend);
  qv::PortSession session(options);
  qv::panel::PanelPrompts prompts;
  prompts.tell = [](QWidget*, const QString&, const QString&) {};
  prompts.warn = [](QWidget*, const QString&, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
  };
  qv::panel::Form4183SPI window(session, std::move(prompts));
  window.mnuRegisterMap->trigger();
  auto& map = *window.registerMapWindow;
  std::printf("script figures (%ld cores, simulated chip, delay count %d)\n",
              ::sysconf(_SC_NPROCESSORS_ONLN), qv::SPIDelay);

  // Read All with and without a recording, the best of five of each.
  map.cmdReadAll->click();  // warm up
  double plain = 1e9, recorded = 1e9;
  for (int run = 0; run < 5; ++run) {
    window.recorder.Stop();
    plain = std::min(plain, Time([&] { map.cmdReadAll->click(); }));
    window.mnuRecordScript->trigger();
    recorded = std::min(recorded, Time([&] { map.cmdReadAll->click(); }));
  }
  std::printf("Read All: %.1f ms while recording, %.1f ms not recording\n", recorded * 1e3,
              plain * 1e3);
  qv::bench::Report("Read All while recording / not recording", recorded / plain, "",
                    qv::bench::Goal::AtMost, 1.02);

  // The script window shown while a recording grows: the cost of one more
  // line, early and late (the view appends, it does not redraw it all).
  window.recorder.Clear();
  const auto row = &qv::ActionNamed("reg-read");
  constexpr int kLines = 20000, kSample = 1000;
  double first = 0, last = 0;
  for (int i = 0; i < kLines; ++i) {
    const double t = Time([&] {
      window.recorder.Ran("Register Map > Auto Read", {{row, {i % 32}, {}}}, {qv::ActionValues{}},
                          qv::kLPT1);
    });
    if (i < kSample) first += t;
    if (i >= kLines - kSample) last += t;
  }
  qv::bench::Report("script window, one more recorded line after " + std::to_string(kLines),
                    last / kSample * 1e6, " us", qv::bench::Goal::Below, 1000);
  qv::bench::Report("  its last 1000 lines / its first 1000", last / first, "",
                    qv::bench::Goal::Below, 3);
  window.recorder.Stop();
  window.recorder.Clear();

  // "Run Script" against qv4183ctl -f for the same 32 reads, the best of five.
  const auto dir =
      std::filesystem::temp_directory_path() / ("qv-script-figures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto script = dir / "reads.qvs";
  {
    std::ofstream out(script);
    for (int a = 0; a < 32; ++a)
      out << "reg-read " << qv::HexByte(static_cast<std::uint8_t>(a)) << "\n";
  }
  double in_window = 1e9, ctl = 1e9;
  for (int run = 0; run < 5; ++run) {
    in_window = std::min(in_window,
                         Time([&] { window.RunScript(QString::fromStdString(script.string())); }));
    ctl = std::min(ctl, Time([&] {
                     std::ostringstream out, err;
                     qv::ctl::Main({"--simulate", "-f", script.string()}, out, err, nullptr);
                   }));
  }
  std::filesystem::remove_all(dir);
  std::printf("Run Script, 32 reads: %.1f ms; qv4183ctl -f, the same: %.1f ms\n", in_window * 1e3,
              ctl * 1e3);
  qv::bench::Report("Run Script / qv4183ctl -f", in_window / ctl, "", qv::bench::Goal::AtMost,
                    1.05);
  return qv::bench::Verdict("script figures");
}
