// The register map window on the simulated chip with the real delays:
// what "Read All" costs against the bare delays it must spend, and the
// longest stall of the event loop while Auto Read polls.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "link/delay.h"
#include "bench/figure_report.h"
#include "panel/form4183spi.h"
#include "session/port_session.h"
#include "taps/tap.h"

namespace {

using Clock = std::chrono::steady_clock;

class DelayCounter : public qv::Tap {
 public:
  long delays = 0;

 protected:
  void Record(const qv::PortOp& op) override { delays += op.kind == qv::PortOp::Kind::Delay; }
};

// Notes the longest gap between two turns of the event loop while it runs.
class StallMeter {
 public:
  StallMeter() {
    tick_.setInterval(1);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = since_.nsecsElapsed();
      if (previous_) longest_ = std::max(longest_, now - previous_);
      previous_ = now;
    });
    since_.start();
    tick_.start();
  }
  double LongestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer tick_;
  QElapsedTimer since_;
  qint64 longest_ = 0, previous_ = 0;
};

template <typename F>
double Time(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  qv::SessionOptions options;
  options.backend_name = std::string(qv::kSimulatedBackend);
  qv::PortSession session(options);
  qv::panel::Form4183SPI window(session);
  DelayCounter counter;
  session.AddObserver(&counter);
  window.show();
  window.mnuRegisterMap->trigger();
  auto& map = *window.registerMapWindow;
  QApplication::processEvents();
  std::printf("panel figures (%ld cores, simulated chip, delay count %d)\n", ::sysconf(_SC_NPROCESSORS_ONLN),
              qv::SPIDelay);

  map.cmdReadAll->click();  // warm up
  // The best of seven of each, so that a busy moment of the machine does not count.
  double read_all_s = 1e9, bare_s = 1e9;
  long delays = 0;
  for (int run = 0; run < 7; ++run) {
    counter.delays = 0;
    read_all_s = std::min(read_all_s, Time([&] { map.cmdReadAll->click(); }));
    delays = counter.delays;
    bare_s = std::min(bare_s, Time([&] {
      for (long i = 0; i < delays; ++i) qv::BusyWait(qv::SPIDelay);
    }));
  }
  std::printf("Read All, 32 one-byte reads, %ld delays, best of 7: %.1f ms; the same delays bare: %.1f ms\n",
              delays, read_all_s * 1e3, bare_s * 1e3);
  qv::bench::Report("Read All / its delays bare", read_all_s / bare_s, "", qv::bench::Goal::AtMost, 1.02);

  // Read Both over 1..132 in the calibration memory window, with a 1 ms timer
  // noting the longest gap of the event loop while it runs.
  window.mnuCalibrationMemory->trigger();
  auto& memory = *window.calibrationMemoryWindow;
  QApplication::processEvents();
  {
    QTimer::singleShot(0, &app, [&] {
      StallMeter stalls;
      counter.delays = 0;
      const double both_s = Time([&] { memory.cmdReadBoth->click(); });
      const long both_delays = counter.delays;
      const double bare = Time([&] {
        for (long i = 0; i < both_delays; ++i) qv::BusyWait(qv::SPIDelay);
      });
      std::printf("Read Both, 264 locations = 1056 transactions, %ld delays: %.3f s; the same delays bare: "
                  "%.3f s\n",
                  both_delays, both_s, bare);
      qv::bench::Report("Read Both / its delays bare", both_s / bare, "", qv::bench::Goal::AtMost, 1.02);
      qv::bench::Report("  longest event-loop stall during Read Both", stalls.LongestMs(), " ms",
                        qv::bench::Goal::Below, 50);
      app.quit();
    });
    app.exec();
  }

  // Auto Read at 1 s for 4.5 s, the event loop's gaps noted meanwhile.
  const int passes_before = map.PollPasses();
  map.autoRead->setCurrentIndex(1);
  double auto_read_stall = 0;
  {
    StallMeter stalls;
    QTimer::singleShot(4500, &app, [&] {
      auto_read_stall = stalls.LongestMs();
      app.quit();
    });
    app.exec();
  }
  map.autoRead->setCurrentIndex(0);
  std::printf("Auto Read every 1 s over 4.5 s: %d passes of 32 registers\n", map.PollPasses() - passes_before);
  qv::bench::Report("  longest event-loop stall during Auto Read", auto_read_stall, " ms", qv::bench::Goal::Below, 50);
  session.RemoveObserver(&counter);
  return qv::bench::Verdict("panel figures");
}
