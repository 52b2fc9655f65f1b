// The FTDI backend on the emulated FT232H and FT2232H, at the real byte
// clock and a latency timer of 1 ms: USB round trips per register read, per
// SMEM location and per SMEM save, the most samples left unread, and an SMEM
// save's time against the time its held levels alone take on the wire. Time
// is the emulator's clock: what the chip and USB cost, not this machine.
// Then the same save on the real clock, where this machine's own time
// between calls counts and the chip clocks on meanwhile: how many reads
// still waited for the adapter, and the save's time, round after round.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "backends/ftdi_backend.h"
#include "bench/figure_report.h"
#include "device/memory_access.h"
#include "device/register_io.h"
#include "device/smem_file.h"
#include "link/delay.h"
#include "support/emulated_adapter.h"

namespace {

using qv::test::EmulatedUsbDevice;

void Measure(const char* chip, const EmulatedUsbDevice& device, double ns_per_pass) {
  using namespace qv;
  test::EmulatedAdapter adapter({device});
  auto port = FtdiBackend::Open(888, "", FtdiPins{}, ns_per_pass, adapter.Factory());
  auto& emulator = adapter.emulator;
  PortBinding bound(*port);
  const double byte_ns = emulator.BytePeriodNs();
  std::printf(
      "%s: byte period %.0f ns, latency timer 1 ms, receive FIFO %zu bytes, delay pass %.3f ns "
      "(%d passes: %.0f bytes held)\n",
      chip, byte_ns, emulator.RxFifoSize(), ns_per_pass, SPIDelay,
      SPIDelay * ns_per_pass / byte_ns);
  auto figure = [](const char* what, double value, const char* unit, double at_most) {
    bench::Report(std::string("  ") + what, value, unit, bench::Goal::AtMost, at_most);
  };

  const int reads = 50;
  long before = port->RoundTrips();
  for (int i = 0; i < reads; ++i) ReadRegister(888, 0x0E);
  const double per_read = static_cast<double>(port->RoundTrips() - before) / reads;
  figure("round trips per register read", per_read, "", 1);

  before = port->RoundTrips();
  for (int i = 1; i <= reads; ++i) SMEMRead(888, static_cast<std::int16_t>(i), SPIDelay);
  const double per_location = static_cast<double>(port->RoundTrips() - before) / reads;
  figure("round trips per SMEM location", per_location, "", 1);

  const auto file =
      std::filesystem::temp_directory_path() / ("qv-bench-ftdi-" + std::to_string(::getpid()));
  port->Drain();
  emulator.ResetCounters();
  before = port->RoundTrips();
  const std::int64_t start = emulator.NowNs();
  const SmemFileResult saved = SaveSmemToFile(888, file, nullptr);
  port->Drain();  // until the chip has put out the last levels
  const double save_ns = static_cast<double>(emulator.NowNs() - start);
  std::filesystem::remove(file);
  const auto& n = emulator.counters();
  const double held_ns = static_cast<double>(n.bytes_written) * byte_ns;
  const long save_trips = port->RoundTrips() - before;
  figure("round trips per SMEM save (132 locations)", static_cast<double>(save_trips), "",
         qv::kSmemFileLocations);
  figure("most samples left unread", static_cast<double>(n.max_unread), " bytes",
         static_cast<double>(emulator.RxFifoSize()));
  std::printf(
      "  SMEM save: %.3f s on the adapter's clock; its %lld bytes of levels alone %.3f s; %lld "
      "latency "
      "expiries (%.3f s waited), %lld reads (%lld waited), %lld writes, %lld write timeouts\n",
      save_ns / 1e9, static_cast<long long>(n.bytes_written), held_ns / 1e9,
      static_cast<long long>(n.latency_expiries), static_cast<double>(n.latency_wait_ns) / 1e9,
      static_cast<long long>(n.read_calls), static_cast<long long>(n.reads_waited),
      static_cast<long long>(n.write_calls), static_cast<long long>(n.write_timeouts));
  // A save that failed has no time to compare: a miss.
  figure("SMEM save time / time of its held levels",
         saved.ok ? save_ns / held_ns : std::numeric_limits<double>::infinity(), "", 1.10);
  if (!saved.ok) std::printf("  the save failed: %s\n", saved.message.c_str());
}

// SMEM saves on the real clock, two a round: the reads that waited per
// location and the save's time against its held levels; the two saves of a
// round differ by the noise floor.
void MeasureOnTheRealClock(const char* chip, const EmulatedUsbDevice& device, double ns_per_pass) {
  using namespace qv;
  test::EmulatedAdapter adapter({device});
  auto port = FtdiBackend::Open(888, "", FtdiPins{}, ns_per_pass, adapter.Factory());
  auto& emulator = adapter.emulator;
  emulator.FollowHostClock([] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  });
  PortBinding bound(*port);
  const auto file =
      std::filesystem::temp_directory_path() / ("qv-bench-ftdi-" + std::to_string(::getpid()));
  constexpr int kRounds = 5;
  qv::bench::Spread waited, ratio, noise;
  long long reads = 0;
  bool ok = true;
  auto save = [&] {
    port->Drain();
    emulator.ResetCounters();
    const std::int64_t start = emulator.NowNs();
    ok = SaveSmemToFile(888, file, nullptr).ok && ok;
    port->Drain();
    const auto& n = emulator.counters();
    reads = n.read_calls;
    waited.runs.push_back(static_cast<double>(n.reads_waited) / kSmemFileLocations);
    return static_cast<double>(emulator.NowNs() - start) /
           (static_cast<double>(n.bytes_written) * emulator.BytePeriodNs());
  };
  for (int round = 0; round < kRounds; ++round) {
    const double first = save(), second = save();
    ratio.runs.push_back((first + second) / 2);
    noise.runs.push_back(std::abs(first - second));
  }
  std::filesystem::remove(file);
  std::printf(
      "%s on the real clock (delay pass %.3f ns), %d rounds of two SMEM saves, %lld reads a "
      "save:\n",
      chip, ns_per_pass, kRounds, reads);
  // Not a round trip each: most wait for the chip to clock out a chunk of
  // levels, which takes the levels' own time.
  std::printf("  reads that waited for the adapter, per location: %s\n", waited.Text().c_str());
  std::printf("  save time / its held levels: %s; noise floor (two saves a round): %s\n",
              ratio.Text().c_str(), noise.Text().c_str());
  bench::Report("  SMEM save time / time of its held levels, real clock (median)",
                ok ? ratio.Median() : std::numeric_limits<double>::infinity(), "",
                bench::Goal::AtMost, 1.10);
}

}  // namespace

int main() {
  const double measured = qv::MeasureDelayPassNs();
  // This machine's delay pass, and the one the issue was measured with (85 bytes a delay).
  for (const double ns_per_pass : {measured, 2.6}) {
    Measure("FT232H", EmulatedUsbDevice::Ft232h("QV0001"), ns_per_pass);
    Measure("FT2232H", EmulatedUsbDevice::Ft2232h("QV0002"), ns_per_pass);
  }
  MeasureOnTheRealClock("FT232H", EmulatedUsbDevice::Ft232h("QV0001"), measured);
  MeasureOnTheRealClock("FT2232H", EmulatedUsbDevice::Ft2232h("QV0002"), measured);
  return qv::bench::Verdict("FTDI figures");
}
