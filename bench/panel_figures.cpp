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
#include "panel/form4183spi.h"
#include "session/port_session.h"
#include "taps/tap.h"

namespace {

using Clock = std::chrono::steady_clock;

class DelayCounter : public qv::Tap {
 public:
  void DelayNotice(std::int16_t c) override { ++delays, Tap::DelayNotice(c); }
  long delays = 0;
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
  options.simulate = true;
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
  std::printf("Read All, 32 one-byte reads, %ld delays, best of 7: %.1f ms; the same delays bare: %.1f ms; "
              "ratio %.4f (target <= 1.02)\n",
              delays, read_all_s * 1e3, bare_s * 1e3, read_all_s / bare_s);

  // Read Both over 1..132 in the calibration memory window, with a 1 ms timer
  // noting the longest gap of the event loop while it runs.
  window.mnuCalibrationMemory->trigger();
  auto& memory = *window.calibrationMemoryWindow;
  QApplication::processEvents();
  {
    QElapsedTimer since;
    qint64 longest = 0, previous = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = since.nsecsElapsed();
      if (previous) longest = std::max(longest, now - previous);
      previous = now;
    });
    QTimer::singleShot(0, &app, [&] {
      counter.delays = 0;
      since.start();
      tick.start();
      const double both_s = Time([&] { memory.cmdReadBoth->click(); });
      tick.stop();
      const long both_delays = counter.delays;
      const double bare = Time([&] {
        for (long i = 0; i < both_delays; ++i) qv::BusyWait(qv::SPIDelay);
      });
      std::printf("Read Both, 264 locations = 1056 transactions, %ld delays: %.3f s; the same delays bare: "
                  "%.3f s; ratio %.4f (target <= 1.02); longest event-loop stall %.1f ms (target < 50 ms)\n",
                  both_delays, both_s, bare, both_s / bare, static_cast<double>(longest) / 1e6);
      app.quit();
    });
    app.exec();
  }

  // Auto Read at 1 s for 4.5 s; a 1 ms timer notes every gap of the event loop.
  QElapsedTimer since;
  qint64 longest = 0, previous = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = since.nsecsElapsed();
    if (previous) longest = std::max(longest, now - previous);
    previous = now;
  });
  const int passes_before = map.PollPasses();
  map.autoRead->setCurrentIndex(1);
  since.start();
  tick.start();
  QTimer::singleShot(4500, &app, [&] { app.quit(); });
  app.exec();
  map.autoRead->setCurrentIndex(0);
  std::printf("Auto Read every 1 s over 4.5 s: %d passes of 32 registers, longest event-loop stall "
              "%.1f ms (target < 50 ms)\n",
              map.PollPasses() - passes_before, static_cast<double>(longest) / 1e6);
  session.RemoveObserver(&counter);
  return 0;
}
