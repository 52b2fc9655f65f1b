// The FTDI backend on an emulated FT232H or FT2232H: what it asks of libftdi,
// the levels it puts on each pin and for how long, the chip's FIFO it never
// overruns, the exchanges it makes, the simulated chip behind its pins, and
// each way opening or the USB can fail.

#include "backends/ftdi_backend.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <cstdlib>

#include "backends/ppdev_backend.h"
#include "device/memory_access.h"
#include "device/register_io.h"
#include "link/delay.h"
#include "link/hw_reset.h"
#include "link/lpt_lines.h"
#include "session/port_session.h"
#include "support/emulated_adapter.h"
#include "support/temp_files.h"

namespace qv {
namespace {

using test::EmulatedAdapter;
using Device = test::EmulatedUsbDevice;

// A delay pass as long as on the machine the issue was measured on: the
// usual delay holds the levels for about 85 byte periods.
constexpr double kPassNs = 2.6;

// Opens the backend with the same pins the emulated adapter is wired to. The adapter must outlive
// the returned port, which still records its close there; the tests therefore declare the adapter
// first.
std::unique_ptr<FtdiBackend> Open(EmulatedAdapter& adapter, const std::string& description = "",
                                  double ns_per_pass = 0) {
  return FtdiBackend::Open(0x378, description, adapter.pins, ns_per_pass, adapter.Factory());
}

// One chip with the FIFO size, in bytes, that the backend is expected to report for it.
struct ChipCase {
  const char* name;
  Device device;
  std::size_t fifo;
};
const ChipCase kChips[] = {{"FT232H", Device::Ft232h("QV0001"), 1024},
                           {"FT2232H", Device::Ft2232h("QV0002"), 4096}};

// Compares the opening calls in order for both chips, then the levels at rest, the description and
// the close.
TEST(FtdiBackend, OpensInSyncBitbangAtOneMicrosecondAByteWithTheShortestLatency) {
  for (const auto& chip : kChips) {
    SCOPED_TRACE(chip.name);
    EmulatedAdapter adapter({chip.device});
    auto port = Open(adapter);
    const bool dual = chip.device.product == kFt2232hProduct;
    std::vector<std::string> expected = {"set_interface 1", "open 0403:6014 - 0"};
    // With no description the FT232H is looked for first, so on a bus with only an FT2232H a
    // failed open comes before the one that succeeds.
    if (dual) expected.push_back("open 0403:6010 - 0");  // no FT232H on this bus
    for (const char* call : {"purge", "set_latency_timer 1", "set_bitmode 0b 4",
                             "set_baudrate 50000", "read_chunksize 512"}) {
      expected.push_back(call);
    }
    // Guards the iterator arithmetic below: with fewer calls than expected, begin() + size() would
    // run past the end.
    ASSERT_GE(adapter.calls.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(adapter.calls.begin(), adapter.calls.begin() + expected.size()),
        expected);
    EXPECT_EQ(adapter.emulator.BytePeriodNs(), FtdiBackend::kByteNs)
        << "the period every hold is counted in";
    EXPECT_EQ(port->FifoBytes(), chip.fifo);
    EXPECT_EQ(adapter.emulator.Outputs(), 0x08)
        << "at rest (3): deselected (cs high), clock low, data low";
    EXPECT_EQ(port->Description(),
              dual ? "FT2232H i:0x0403:0x6010, channel A" : "FT232H i:0x0403:0x6014");
    // Destroyed by hand while the adapter is still there, so that the close can be seen.
    port.reset();
    EXPECT_EQ(adapter.calls.back(), "close");
    EXPECT_FALSE(adapter.emulator.IsOpen());
  }
}

// Takes each pin layout through six control values. With sclk=0, mosi=1, cs=3 the output mask is 1
// + 2 + 8 = 0x0B, without miso, which is an input. Value 0 raises all three outputs; 3 pulls clock
// and data low and leaves 0x08; 8 pulls only cs low and leaves 0x03.
TEST(FtdiBackend, EachControlValueGivesTheLevelsARealPortWould) {
  struct Case {
    const char* pins;
    std::uint8_t mask;
    std::vector<std::uint8_t> levels;  // for the control values 0, 3, 8, 9, 10, 11
  };
  // The port inverts clock, data and select.
  const Case cases[] = {{"sclk=0,mosi=1,miso=2,cs=3", 0x0B, {0x0B, 0x08, 0x03, 0x02, 0x01, 0x00}},
                        {"sclk=4,mosi=5,miso=6,cs=7", 0xB0, {0xB0, 0x80, 0x30, 0x20, 0x10, 0x00}},
                        {"cs=0,sclk=1,mosi=2,miso=7", 0x07, {0x07, 0x01, 0x06, 0x04, 0x02, 0x00}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pins);
    const FtdiPins::Parsed parsed = FtdiPins::Parse(c.pins);
    ASSERT_FALSE(parsed.Failed()) << parsed.message;
    const FtdiPins pins = parsed.pins;
    EmulatedAdapter adapter({Device::Ft232h("QV0001")}, pins);
    auto port = Open(adapter);
    EXPECT_EQ(pins.OutputMask(), c.mask);
    std::vector<std::uint8_t> seen;
    for (const std::uint16_t value : {0, 3, 8, 9, 10, 11}) {
      port->Write(0x37A, value);
      // Writes may still be queued; only after draining do the emulated pins show the value just
      // written.
      port->Drain();
      seen.push_back(adapter.emulator.Outputs());
    }
    EXPECT_EQ(seen, c.levels);
  }
}

// Measures how long the emulated pins stay at 0x00 between two writes with a delay in between, and
// sets a lower and an upper bound on it.
TEST(FtdiBackend, ADelayHoldsTheLevelsForAtLeastItsTimeAndTheLinkDoesNotWaitAsWell) {
  struct Case {
    std::int16_t count;
    double ns_per_pass;
  };
  for (const auto& chip : kChips) {
    for (const auto& c :
         {Case{0, kPassNs}, Case{1, kPassNs}, Case{1000, 1.0}, Case{32767, kPassNs}}) {
      SCOPED_TRACE(std::string(chip.name) + " delay " + std::to_string(c.count));
      EmulatedAdapter adapter({chip.device});
      auto port = Open(adapter, "", c.ns_per_pass);
      EXPECT_TRUE(port->HoldsDelays());
      // Out32 and Delay name no port; the binding is what brings both to this backend, which holds
      // the levels in place of a wait on the host.
      PortBinding bound(*port);
      Out32(0x37A, lpt::kSelectData0);  // levels 0x00
      Delay(c.count);
      Out32(0x37A, lpt::kIdle);  // levels 0x08
      port->Drain();
      const auto& changes = adapter.output_changes;
      // Each entry pairs the levels with the time in nanoseconds at which they appeared.
      const auto on = std::find_if(changes.begin(), changes.end(),
                                   [](const auto& ch) { return ch.first == 0x00; });
      ASSERT_NE(on, changes.end());
      // The hold ends at the next change, so there must be one before it is read.
      ASSERT_NE(on + 1, changes.end());
      EXPECT_EQ((on + 1)->first, 0x08);
      const double held = static_cast<double>((on + 1)->second - on->second);
      const double asked = c.count * c.ns_per_pass;
      EXPECT_GE(held, asked);
      // For 32767 passes of 2.6 ns, 85194.2 ns are asked. Rounded up that is 86 bytes, and one for
      // the write makes 87000 ns, inside the limit of 87194.2.
      EXPECT_LE(held, asked + 2 * FtdiBackend::kByteNs)
          << "the write's own byte and the rounding, no more";
    }
  }
}

// A delay becomes whole byte periods of held levels, rounded up: never
// shorter than asked, even by a fraction of a byte. The hardware reset's
// low pulse (ten usual delays) is the case where a byte less shows.
TEST(FtdiBackend, ADelayIsRoundedUpToWholeBytes) {
  struct Case {
    std::int16_t count;
    double ns_per_pass;
    std::size_t bytes;  // byte periods the delay holds, beside the write's own
  };
  // The pairs sit on both sides of a byte's edge: 384 passes of 2.6 ns are 998.4 ns and fit in one
  // byte, 385 are 1001 ns and need two. Exactly 1000 ns must not cost a second byte.
  const Case cases[] = {
      {0, kPassNs, 0}, {1, kPassNs, 1}, {384, kPassNs, 1},    {385, kPassNs, 2},
      {1000, 1.0, 1},  {1001, 1.0, 2},  {32767, kPassNs, 86}, {32767, 1.0, 33},
  };
  // How long the first levels after those that open set were held.
  auto held_bytes = [](const EmulatedAdapter& adapter) {
    const auto& changes = adapter.output_changes;
    // What opening set shares the time of the first entry, so the first entry with another time
    // belongs to the test's own write.
    const auto on = std::find_if(changes.begin(), changes.end(), [&](const auto& ch) {
      return ch.second != changes.front().second;
    });
    EXPECT_TRUE(on != changes.end() && on + 1 != changes.end());
    // The EXPECT above does not stop the lambda, so this return keeps it from reading past the
    // last change.
    if (on == changes.end() || on + 1 == changes.end()) return std::size_t{0};
    const double held = static_cast<double>((on + 1)->second - on->second);
    // Takes off the byte period of the write itself: a hold of 87000 ns gives 87 - 1 = 86.
    return static_cast<std::size_t>(held / FtdiBackend::kByteNs) - 1;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("delay " + std::to_string(c.count) + " at " + std::to_string(c.ns_per_pass));
    EmulatedAdapter adapter({kChips[0].device});
    auto port = Open(adapter, "", c.ns_per_pass);
    PortBinding bound(*port);
    Out32(0x37A, lpt::kSelectData0);
    Delay(c.count);
    Out32(0x37A, lpt::kIdle);
    port->Drain();
    EXPECT_EQ(held_bytes(adapter), c.bytes);
  }
  EmulatedAdapter adapter({kChips[0].device});
  auto port = Open(adapter, "", kPassNs);
  PortBinding bound(*port);
  // Each of the pulse's delays is rounded up by itself, giving 10 * 86 = 860 bytes. Rounding the
  // total of 851942 ns once would give 852.
  HWResetPulse(0x378);
  port->Drain();
  EXPECT_EQ(held_bytes(adapter), 860u) << "ten usual delays of 86 bytes each";
}

// Sends far more levels than the FIFO holds, then checks the highest number of samples that lay
// unread at one time.
TEST(FtdiBackend, NeverMoreUnreadSamplesInFlightThanTheChipsFifo) {
  for (const auto& chip : kChips) {
    SCOPED_TRACE(chip.name);
    EmulatedAdapter adapter({chip.device});
    auto port = Open(adapter, "", kPassNs);
    // Reset after opening, so that the counts cover only the accesses below.
    adapter.emulator.ResetCounters();
    PortBinding bound(*port);
    // The usual delay after each write: a register write is about 3.8 KB of
    // levels, a memory location four times as much.
    WriteRegister(0x378, 0x1F, 0xA5);
    MemWrite(0x378, 7, 99, SPIDelay);
    port->Flush();
    // In synchronous bit-bang each byte sent brings a sample back. The right values here show that
    // samples and levels are still matched up after the long run of writes.
    EXPECT_EQ(ReadRegister(0x378, 0x1F), "10100101");
    EXPECT_EQ(SMEMRead(0x378, 7, SPIDelay), 99);
    const auto& n = adapter.emulator.counters();
    EXPECT_GT(n.bytes_written, 4 * static_cast<std::int64_t>(chip.fifo))
        << "many times what the FIFO holds";
    EXPECT_LE(n.max_unread, static_cast<std::int64_t>(adapter.emulator.RxFifoSize()));
    EXPECT_EQ(n.write_timeouts, 0);
    EXPECT_EQ(port->Fault().message, "");
  }
}

// Counts exchanges for one access of each kind, and what is sent before and at the flush.
TEST(FtdiBackend, OneExchangePerByteReadAndWritesGoOutAsTheyFillAChunk) {
  EmulatedAdapter adapter;
  auto port = Open(adapter, "", kPassNs);
  PortBinding bound(*port);
  struct Case {
    const char* what;
    std::function<void()> run;
    long exchanges;
  };
  // A write needs no answer and so costs no exchange; a read costs one for its whole byte, not one
  // per bit. The rows run in order on one chip, so the last row reads the location the row before
  // it wrote.
  const Case cases[] = {
      {"register write", [] { WriteRegister(0x378, 0x01, 0x5A); }, 0},
      {"register read", [] { ReadRegister(0x378, 0x01); }, 1},
      {"memory write", [] { MemWrite(0x378, 9, 77, SPIDelay); }, 0},
      {"memory location read", [] { SMEMRead(0x378, 9, SPIDelay); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // RoundTrips keeps counting over the life of the port, so the cost of a row is the difference.
    const long before = port->RoundTrips();
    adapter.emulator.ResetCounters();
    c.run();
    EXPECT_EQ(port->RoundTrips() - before, c.exchanges);
    const auto sent_before_flush = adapter.emulator.counters().bytes_written;
    EXPECT_GT(sent_before_flush, 0) << "nothing held back until a read";
    port->Flush();
    // What the flush still had to send must be under half the FIFO, for example under 512 bytes
    // with a FIFO of 1024.
    EXPECT_LT(adapter.emulator.counters().bytes_written - sent_before_flush,
              static_cast<std::int64_t>(port->FifoBytes() / 2))
        << "at most a chunk left for the end of the action";
  }
  // Looks into the emulated chip itself, so the write is confirmed without relying on the
  // backend's own read.
  EXPECT_EQ(adapter.chip.Smem(9), 77);
}

TEST(FtdiBackend, TheChipBehindThePinsAnswersAndNothingBehindThemReadsOnes) {
  EmulatedAdapter adapter;
  auto port = Open(adapter);
  PortBinding bound(*port);
  WriteRegister(0x378, 0x1F, 0xA5, 0);
  EXPECT_EQ(ReadRegister(0x378, 0x1F, 0), "10100101");
  EXPECT_EQ(ReadRegister(0x378, 0x0E, 0), "00100000") << "Factory-CAL, valid";
  EXPECT_EQ(ReadRegister(0x278, 0x1F, 0), "11111111")
      << "the adapter serves one base; another reads floating";
  // Takes away the chip, not the USB adapter. Exchanges still succeed and only the data reads as
  // ones, so no fault may be reported.
  adapter.Unplug();
  EXPECT_EQ(ReadRegister(0x378, 0x1F, 0), "11111111") << "MISO left to the chip's pull-up";
  EXPECT_EQ(port->Fault().message, "");
}

// Opens adapters by short and full descriptions, and checks the channel, the description shown and
// that a chip answers there.
TEST(FtdiBackend, ChannelBAndTheShortSerialFormOpenTheAdapterNamed) {
  struct Case {
    std::string description;
    std::vector<Device> bus;
    int channel;
    std::string shown;
  };
  // In the first two rows the adapter wanted is second on the bus, so taking the first one found
  // would fail. The index in "i:0x0403:0x6014:1" counts from zero and means the second such
  // adapter. A channel letter may be small, and without one channel A is used.
  const Case cases[] = {
      {"s:QV0002",
       {Device::Ft232h("QV0001"), Device::Ft2232h("QV0002")},
       0,
       "FT2232H s:0x0403:0x6010:QV0002, channel A"},
      {"s:QV0001",
       {Device::Ft2232h("QV0002"), Device::Ft232h("QV0001")},
       0,
       "FT232H s:0x0403:0x6014:QV0001"},
      {"s:QV0002:B", {Device::Ft2232h("QV0002")}, 1, "FT2232H s:0x0403:0x6010:QV0002, channel B"},
      {":B", {Device::Ft2232h("QV0002")}, 1, "FT2232H i:0x0403:0x6010, channel B"},
      {"i:0x0403:0x6010:b", {Device::Ft2232h("QV0002")}, 1, "FT2232H i:0x0403:0x6010, channel B"},
      {"s:0x0403:0x6014:QV0001", {Device::Ft232h("QV0001")}, 0, "FT232H s:0x0403:0x6014:QV0001"},
      {"i:0x0403:0x6014:1",
       {Device::Ft232h("QV0001"), Device::Ft232h("QV0003")},
       0,
       "FT232H i:0x0403:0x6014:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EmulatedAdapter adapter(c.bus);
    auto port = Open(adapter, c.description);
    EXPECT_EQ(adapter.emulator.Channel(), c.channel);
    EXPECT_EQ(port->Description(), c.shown);
    PortBinding bound(*port);
    // A value written and read back shows that the pins are driven on the channel opened, beyond
    // the description being right.
    WriteRegister(0x378, 0x1F, 0x3C, 0);
    EXPECT_EQ(ReadRegister(0x378, 0x1F, 0), "00111100");
  }
}

// Each row sets up a bus on which opening must fail, and lists pieces of text the exception has to
// contain.
TEST(FtdiBackend, OpenErrorsNameWhatWasFoundTheCauseAndTheFix) {
  // Takes the device by value and returns the altered copy, so a faulty adapter can be written
  // inside a row.
  auto with = [](Device d, Device::Fault fault) {
    d.fault = fault;
    return d;
  };
  struct Case {
    std::string description;
    std::vector<Device> bus;
    // All of these must occur in the message, in any order; the text around them is free to
    // change.
    std::vector<const char*> said;
  };
  const Case cases[] = {
      {"", {}, {"an FT232H or FT2232H adapter", "No such adapter is plugged in", "lsusb"}},
      {"s:NOPE", {Device::Ft232h("QV0001")}, {"FTDI adapter s:NOPE", "No such adapter"}},
      {"",
       {with(Device::Ft232h("QV0001"), Device::Fault::kOpenDenied)},
       {"udev rule", "plugdev", "usb_open() failed"}},
      {"",
       {with(Device::Ft232h("QV0001"), Device::Fault::kClaimDenied)},
       {"udev rule", "inappropriate permissions"}},
      {"", {with(Device::Ft232h("QV0001"), Device::Fault::kClaimBusy)}, {"modprobe -r ftdi_sio"}},
      {":B",
       {Device::Ft232h("QV0001")},
       {"modprobe -r ftdi_sio", "has no channel B", "channel A only"}},
      {"",
       {Device::Ft2232d("OLD1")},
       {"i:0x0403:0x6010 is an FT2232C/D", "not an FT232H or FT2232H"}},
      {"i:0x0403:0x6001",
       {Device::Ft232r("R1")},
       {"is an FT232R or FT245R", "not an FT232H or FT2232H"}},
      {"i:0x0403", {Device::Ft232h("QV0001")}, {"FTDI adapter \"i:0x0403\"", "s:SERIAL"}},
      {"d:1/2", {Device::Ft232h("QV0001")}, {"FTDI adapter d:1/2", "No such adapter"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EmulatedAdapter adapter(c.bus);
    try {
      Open(adapter, c.description);
      // Reached only when no exception came. An exception of a type other than PortError is not
      // caught here and fails the test as well.
      ADD_FAILURE() << "opened";
    } catch (const PortError& e) {
      for (const char* part : c.said)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    // Also matters where the device was opened but then could not be claimed or was the wrong
    // chip: the handle must not stay open after the exception.
    EXPECT_FALSE(adapter.emulator.IsOpen()) << "let go of";
  }
}

// Breaks the USB after a good write, keeps using the port, and expects one lasting fault and calls
// that still return.
TEST(FtdiBackend, AUsbFailurePartWayIsOneFaultAndNothingHangs) {
  struct Case {
    const char* what;
    bool write;
    int code;
    const char* said;
  };
  for (const auto& c : {Case{"write", true, LIBUSB_ERROR_NO_DEVICE, "sending the levels failed"},
                        Case{"read", false, LIBUSB_ERROR_IO, "reading the samples failed"}}) {
    SCOPED_TRACE(c.what);
    EmulatedAdapter adapter;
    auto port = Open(adapter, "", kPassNs);
    PortBinding bound(*port);
    // Done before the failure is armed, so the fault strikes a port that was already working.
    WriteRegister(0x378, 0x1F, 0xA5);
    if (c.write) {
      adapter.emulator.FailWrite(1, c.code, true);
    } else {
      adapter.emulator.FailRead(1, c.code, true);
    }
    // Goes on after the first failure: later reads must still give eight characters, not wait for
    // samples that will not come.
    for (int i = 0; i < 3; ++i) {
      WriteRegister(0x378, 0x1F, 0x5A);
      EXPECT_EQ(ReadRegister(0x378, 0x1F).size(), 8u);
    }
    // A copy, so that the flush and the memory read below cannot change what it is compared with.
    const std::string first = port->Fault().message;
    EXPECT_NE(first.find(c.said), std::string::npos) << first;
    // Both directions must mention that the adapter may be unplugged, whichever error code libusb
    // gave.
    EXPECT_NE(first.find("unplugged"), std::string::npos) << first;
    port->Flush();
    SMEMRead(0x378, 3, SPIDelay);
    EXPECT_EQ(port->Fault().message, first) << "the first fault is kept";
  }
}

// What an action writes reaches the adapter when the action ends, also with
// a trace in front of it.
TEST(FtdiBackend, AnActionsLastWritesAreSentWhenItEnds) {
  test::TempDir dir;
  EmulatedAdapter adapter;
  auto port = Open(adapter);
  SessionOptions options;
  // The session gets a bare pointer while `port` keeps the ownership. Being declared earlier, the
  // port is destroyed after the session.
  options.backend = port.get();
  options.trace_path = (dir / "t").string();
  PortSession session(options);
  ASSERT_TRUE(session.Select(kLPT1));
  // Uses delay 0, so no held levels follow the write that could push it out by filling a chunk;
  // the end of the action has to send it.
  session.Run("reg-write", [] { WriteRegister(kLPT1, 0x1F, 0x42, 0); });
  // Emulated time moves only when told to. A million nanoseconds are 1000 byte periods of one
  // microsecond.
  adapter.emulator.AdvanceNs(1'000'000);  // the host waits; the chip clocks what it was sent
  // Peek looks at the chip's register directly; a read through the port would need an exchange and
  // could send the pending levels itself.
  EXPECT_EQ(adapter.chip.Peek(0x1F), 0x42) << "the write reached the chip, with no read after it";
}

// A real adapter wired to a board: only when QV4183_FTDI names one.
TEST(FtdiHardware, ABoardBehindTheAdapterAnswers) {
  const char* description = std::getenv("QV4183_FTDI");
  if (!description)
    GTEST_SKIP() << "set QV4183_FTDI=i:0x0403:0x6014 (or s:SERIAL) to test a real adapter";
  // Without a factory argument the backend uses its default one. The pass time is measured on this
  // machine, so that the delays hold the levels for real time.
  auto port = FtdiBackend::Open(0x378, description, FtdiPins{}, MeasureDelayPassNs());
  PortBinding bound(*port);
  const std::string setup = ReadRegister(0x378, 0x00);
  // What a real board holds in this register is not known here, so only the length of the answer
  // and the absence of a fault are checked.
  EXPECT_EQ(setup.size(), 8u);
  EXPECT_EQ(port->Fault().message, "");
}

}  // namespace
}  // namespace qv
