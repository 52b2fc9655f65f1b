// Timing of the link: what one delay costs, what the link itself adds per
// transaction and per port operation, and how close a whole SMEM save comes
// to the bare delays it must spend.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "bench/figure_report.h"
#include "device/any_register_action.h"
#include "device/register_io.h"
#include "device/smem_file.h"
#include "link/delay.h"
#include "link/spi.h"
#include "session/port_session.h"
#include "taps/tap.h"

namespace {

using qv::bench::Time;

// Counts port operations and delays on their way to the inner backend.
class Counting : public qv::Tap {
 public:
  using Tap::Tap;
  long ops = 0, delays = 0;

 protected:
  void Record(const qv::PortOp& op) override {
    ++(op.kind == qv::PortOp::Kind::Delay ? delays : ops);
  }
};

}  // namespace

int main() {
  using namespace qv;
  std::printf("link figures (%ld cores)\n", ::sysconf(_SC_NPROCESSORS_ONLN));

  // 1. One Delay(SPIDelay), on the disconnected backend, against the same
  // passes bare: telling the backend adds nothing to see. Rounds of each in
  // turn, the best of each, so that a busy moment of the machine does not count.
  SetPortBackend(nullptr);
  const int delays = 600;
  double delay_s = 1e9, busy_s = 1e9;
  for (int round = 0; round < 5; ++round) {
    delay_s = std::min(delay_s, Time([&] {
                         for (int i = 0; i < delays; ++i) Delay(SPIDelay);
                       }));
    busy_s = std::min(busy_s, Time([&] {
                        for (int i = 0; i < delays; ++i) BusyWait(SPIDelay);
                      }));
  }
  std::printf("Delay(%d): %.2f us per call (best of 5 rounds of %d calls); one pass %.3f ns\n",
              SPIDelay, delay_s / delays * 1e6, delays, busy_s / delays / SPIDelay * 1e9);
  bench::Report("Delay(" + std::to_string(SPIDelay) + ") / its passes bare", delay_s / busy_s, "",
                bench::Goal::AtMost, 1.02);

  // 2. The link's own cost per transaction, delays set aside.
  RecordingBackend recorder;
  recorder.SetRecordDelays(false);
  SetPortBackend(&recorder);
  const int transactions = 200000;
  SPIWriteBuffer out{0xA5, 0, 0, 0};
  const double write_s = Time([&] {
    for (int i = 0; i < transactions; ++i) {
      recorder.Clear();
      SPIWrite(888, 1, 0x1F, out, 0);
    }
  });
  SPIReadBuffer in{};
  const double read_s = Time([&] {
    for (int i = 0; i < transactions; ++i) {
      recorder.Clear();
      SPIRead(888, 1, 0x0E, in, 0);
    }
  });
  // Against the 36 or more delays of about 100 us a transaction waits at the
  // usual delay, 2 us is under a thousandth.
  std::printf("link cost, recording backend, delay count 0 (%d transactions each):\n",
              transactions);
  bench::Report("  write 0xA5 to 0x1F, per transaction", write_s / transactions * 1e6, " us",
                bench::Goal::AtMost, 2);
  bench::Report("  read 0x0E, per transaction", read_s / transactions * 1e6, " us",
                bench::Goal::AtMost, 2);

  // 3. Software cost per port operation on the simulated board.
  sim::SimulatedPorts board;
  Counting counting(&board);
  SetPortBackend(&counting);
  const double sim_s = Time([&] {
    for (int i = 0; i < transactions; ++i) {
      WriteRegister(888, 0x05, static_cast<std::int16_t>(i & 0xFF), 0);
      ReadRegister(888, 0x05, 0);
    }
  });
  // The simulated chip must not be what a simulated run waits for.
  bench::Report("simulated backend, delay count 0, per port operation (" +
                    std::to_string(counting.ops) + " operations, " + std::to_string(transactions) +
                    " writes + reads)",
                sim_s / static_cast<double>(counting.ops) * 1e9, " ns", bench::Goal::AtMost, 50);

  // 4. One register write as a session action (what a command or a Python
  // call costs below its own layer), simulated chip, delay count 1.
  {
    SessionOptions options;
    options.backend_name = std::string(kSimulatedBackend);
    PortSession session(options);
    session.Select(kLPT1);
    const int calls = 100000;
    const double action_s = Time([&] {
      for (int i = 0; i < calls; ++i)
        session.Run("reg-write", [] { WriteAnyRegister(kLPT1, 0x01, 0x5A, 1); });
    });
    // What every command and Python call pays below its own layer.
    std::printf(
        "session action (reg-write, simulated, delay count 1): %.3f us per call (%d calls)\n",
        action_s / calls * 1e6, calls);
    bench::Report("  session action, per call", action_s / calls * 1e6, " us", bench::Goal::AtMost,
                  5);
  }

  // 5. The FTDI adapter has its own figures: ftdi_figures.

  // 6. A full SMEM save on the simulated board against the bare delays it spends.
  const auto file =
      std::filesystem::temp_directory_path() / ("qv-bench-smem-" + std::to_string(::getpid()));
  counting.ops = counting.delays = 0;
  SetPortBackend(&counting);
  SaveSmemToFile(888, file, nullptr);
  const long save_delays = counting.delays;
  SetPortBackend(&board);
  const double save_s = Time([&] { SaveSmemToFile(888, file, nullptr); });
  SetPortBackend(nullptr);
  const double bare_s = Time([&] {
    for (long i = 0; i < save_delays; ++i) Delay(SPIDelay);
  });
  std::filesystem::remove(file);
  std::printf(
      "SMEM save, 132 locations = 528 transactions, %ld delays of %d: %.3f s; "
      "the same delays bare: %.3f s\n",
      save_delays, SPIDelay, save_s, bare_s);
  // No delays counted would make the ratio meaningless: that is a miss too.
  bench::Report("SMEM save / its delays bare",
                save_delays > 0 ? save_s / bare_s : std::numeric_limits<double>::infinity(), "",
                bench::Goal::AtMost, 1.02);
  // Every one of the 528 transactions waits at least 34 delays.
  bench::Report("  delays counted in the SMEM save", static_cast<double>(save_delays), "",
                bench::Goal::AtLeast, 528 * 34);
  return bench::Verdict("link figures");
}
