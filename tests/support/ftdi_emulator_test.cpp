#include "support/ftdi_emulator.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {
namespace {

using Bytes = std::vector<unsigned char>;
using Device = EmulatedUsbDevice;

constexpr int kFtdi = 0x0403;

// Opens the first device with `product`, channel `interface`, in synchronous
// bit-bang with `mask` as outputs at `baud`.
void OpenSync(FtdiEmulator& ftdi, int product, unsigned char mask, int baud,
              ftdi_interface interface = INTERFACE_A) {
  ASSERT_EQ(ftdi.set_interface(interface), 0);
  ASSERT_EQ(ftdi.usb_open(kFtdi, product), 0) << ftdi.get_error_string();
  ASSERT_EQ(ftdi.set_bitmode(mask, BITMODE_SYNCBB), 0);
  ASSERT_EQ(ftdi.set_baudrate(baud), 0) << ftdi.get_error_string();
}

// Reads until `count` bytes came back or a read returns nothing.
Bytes ReadAll(FtdiEmulator& ftdi, size_t count) {
  Bytes out(count);
  size_t got = 0;
  while (got < count) {
    const int n = ftdi.read_data(out.data() + got, static_cast<int>(count - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

struct ChipCase {
  const char* name;
  Device device;
};
const ChipCase kChips[] = {{"FT232H", Device::Ft232h("A1")}, {"FT2232H", Device::Ft2232h("B1")}};

TEST(FtdiEmulatorTest, SamplesArePinsBeforeEachByteAsFtdiShows) {
  // FTDI's own example: pins start at FF; the data read lags one byte behind.
  struct Example {
    Bytes sent;
    Bytes read;
  };
  const Example examples[] = {{{0x55, 0xAA}, {0xFF, 0x55}},
                              {{0x55, 0xAA, 0xAA}, {0xFF, 0x55, 0xAA}}};
  for (const ChipCase& chip : kChips) {
    for (const Example& example : examples) {
      SCOPED_TRACE(chip.name);
      FtdiEmulator ftdi({chip.device});
      OpenSync(ftdi, chip.device.product, 0xFF, 62500);
      const int size = static_cast<int>(example.sent.size());
      ASSERT_EQ(ftdi.write_data(example.sent.data(), size), size);
      EXPECT_EQ(ReadAll(ftdi, example.sent.size()), example.read);
      EXPECT_EQ(ftdi.Outputs(), 0xAA);
    }
  }
}

TEST(FtdiEmulatorTest, InputPinsAreAskedWithTheLevelsDrivenBeforeTheByte) {
  FtdiEmulator ftdi({Device::Ft232h("A1")});
  std::vector<std::pair<int, int64_t>> asked;
  std::vector<std::pair<int, int64_t>> changes;
  // The high nibble reads back the low nibble driven out.
  ftdi.AttachInputs([&](uint8_t outputs, int64_t t) {
    asked.emplace_back(outputs, t);
    return static_cast<uint8_t>(outputs << 4);
  });
  ftdi.WatchOutputs([&](uint8_t outputs, int64_t t) { changes.emplace_back(outputs, t); });
  OpenSync(ftdi, 0x6014, 0x0F, 62500);
  const Bytes sent = {0x01, 0x02, 0x03};
  ASSERT_EQ(ftdi.write_data(sent.data(), 3), 3);
  EXPECT_EQ(ReadAll(ftdi, 3), (Bytes{0xFF, 0x11, 0x22}));
  ASSERT_EQ(asked.size(), 3u);
  // Bit-bang drives the mask's pins at once; each byte changes them at its sample.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0], std::make_pair(0x0F, int64_t{0}));
  const int64_t start = asked[0].second;
  for (size_t i = 0; i < 3; ++i) {
    const int64_t at = start + static_cast<int64_t>(i) * 800;
    EXPECT_EQ(asked[i], std::make_pair(i == 0 ? 0x0F : static_cast<int>(sent[i - 1]), at));
    EXPECT_EQ(changes[i + 1], std::make_pair(static_cast<int>(sent[i]), at));
  }
}

TEST(FtdiEmulatorTest, ByteClockFollowsTheProgrammedRate) {
  struct Case {
    Device device;
    int baud;
    bool bitbang_first;  // libftdi multiplies by 4 only once bit-bang is on
    int result;
    double period_ns;
  };
  const Case cases[] = {
      {Device::Ft232h("A"), 62500, true, 0, 800},
      {Device::Ft232h("A"), 100000, true, 0, 500},
      {Device::Ft232h("A"), 1000000, true, 0, 50},
      {Device::Ft232h("A"), 150, true, 0, 1e9 / 9600},  // 600 baud: the 3 MHz base, 16 a tick
      {Device::Ft232h("A"), 62500, false, 0, 3200},
      {Device::Ft2232h("B"), 62500, true, 0, 800},
      {Device::Ft2232h("B"), 100000, true, 0, 500},
      {Device::Ft2232d("D"), 62500, true, 0, 250},  // no H-series clock
      {Device::Ft232h("A"), 5000000, true, -1, 0},  // 20 MBd is out of reach
      {Device::Ft232h("A"), 0, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.device.bcd_device) + " at " + std::to_string(c.baud));
    FtdiEmulator ftdi({c.device});
    std::vector<int64_t> times;
    ftdi.AttachInputs([&](uint8_t, int64_t t) {
      times.push_back(t);
      return uint8_t{0};
    });
    ASSERT_EQ(ftdi.usb_open(kFtdi, c.device.product), 0);
    if (!c.bitbang_first) {
      ASSERT_EQ(ftdi.set_baudrate(c.baud), c.result);
    }
    ASSERT_EQ(ftdi.set_bitmode(0xF0, BITMODE_SYNCBB), 0);
    if (c.bitbang_first) {
      ASSERT_EQ(ftdi.set_baudrate(c.baud), c.result);
    }
    if (c.result != 0) {
      EXPECT_NE(std::string(ftdi.get_error_string()).find("baudrate"), std::string::npos);
      continue;
    }
    EXPECT_NEAR(ftdi.BytePeriodNs(), c.period_ns, 0.001);
    const Bytes sent(4, 0x00);
    ASSERT_EQ(ftdi.write_data(sent.data(), 4), 4);
    ASSERT_EQ(ReadAll(ftdi, 4).size(), 4u);
    ASSERT_EQ(times.size(), 4u);
    for (size_t i = 1; i < times.size(); ++i)
      EXPECT_NEAR(times[i] - times[i - 1], c.period_ns, 1.0);
  }
}

TEST(FtdiEmulatorTest, AFullReceiveFifoStallsTheChipAndTheWriteTimesOut) {
  for (const ChipCase& chip : kChips) {
    SCOPED_TRACE(chip.name);
    FtdiEmulator ftdi({chip.device});
    OpenSync(ftdi, chip.device.product, 0xFF, 62500);
    const int rx = static_cast<int>(ftdi.RxFifoSize());
    const int fifos = static_cast<int>(ftdi.TxFifoSize()) + rx;
    // Read back as it goes, never more than a receive FIFO in flight: no stall.
    Bytes levels(static_cast<size_t>(rx), 0x5A);
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(ftdi.write_data(levels.data(), rx), rx);
      ASSERT_EQ(ReadAll(ftdi, static_cast<size_t>(rx)).size(), static_cast<size_t>(rx));
    }
    EXPECT_EQ(ftdi.counters().max_unread, rx);
    EXPECT_EQ(ftdi.counters().write_timeouts, 0);

    // Without reading, the chip takes both FIFOs' worth and then stops.
    ftdi.ResetCounters();
    levels.resize(static_cast<size_t>(fifos));
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(ftdi.write_data(levels.data(), fifos), fifos);
    const int64_t before = ftdi.NowNs();
    EXPECT_EQ(ftdi.write_data(levels.data(), 1), -1);
    EXPECT_STREQ(ftdi.get_error_string(), "usb bulk write failed");
    EXPECT_EQ(ftdi.NowNs() - before, 5'000'000'000);
    EXPECT_EQ(ftdi.counters().write_timeouts, 1);
    EXPECT_EQ(ftdi.counters().max_unread, fifos);

    // Nothing was lost: reading lets the chip go on where it stopped.
    const Bytes samples = ReadAll(ftdi, static_cast<size_t>(fifos));
    ASSERT_EQ(samples.size(), static_cast<size_t>(fifos));
    EXPECT_EQ(samples[0], 0x5A);  // the level left by the first part
    for (size_t i = 1; i < samples.size(); ++i) ASSERT_EQ(samples[i], levels[i - 1]) << i;
  }
}

TEST(FtdiEmulatorTest, ShortReadsWaitForTheLatencyTimer) {
  struct Case {
    unsigned char latency_ms;
    int written;
    int asked;
    int returned;
    int transfers;
    int latencies;    // timer expiries waited
    int byte_clocks;  // byte periods before the last packet's timer started
  };
  const Case cases[] = {
      {16, 0, 8, 0, 1, 1, 0},         // nothing there: the status bytes alone, after the timer
      {1, 8, 8, 8, 1, 1, 0},          // all there, but short of a packet: held for the timer
      {1, 3, 8, 3, 2, 2, 0},          // libftdi asks again after a short packet and gets nothing
      {1, 600, 600, 600, 1, 1, 509},  // a full packet goes at once, the rest on the timer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("written " + std::to_string(c.written) + ", asked " + std::to_string(c.asked));
    FtdiEmulator ftdi({Device::Ft232h("A1")});
    OpenSync(ftdi, 0x6014, 0xFF, 62500);
    ASSERT_EQ(ftdi.set_latency_timer(c.latency_ms), 0);
    const Bytes levels(static_cast<size_t>(c.written), 0x33);
    ASSERT_EQ(ftdi.write_data(levels.data(), c.written), c.written);
    const int64_t start = ftdi.NowNs();
    Bytes buffer(static_cast<size_t>(c.asked));
    EXPECT_EQ(ftdi.read_data(buffer.data(), c.asked), c.returned);
    EXPECT_EQ(ftdi.counters().bulk_in_transfers, c.transfers);
    EXPECT_EQ(ftdi.counters().latency_expiries, c.latencies);
    EXPECT_EQ(ftdi.NowNs() - start,
              c.latencies * c.latency_ms * 1'000'000LL + c.byte_clocks * 800LL);
  }
}

TEST(FtdiEmulatorTest, TheHostsOwnTimeBetweenCallsClocksTheChipWhenTheHostClockIsFollowed) {
  // A full packet's samples (510 bytes on the high-speed FT232H, 800 ns each
  // at 62500 baud) are ready
  // once the host has spent their time elsewhere: the read then waits for
  // nothing; sooner, it waits for what is left.
  struct Case {
    int64_t host_ns;  // the host's time between the write and the read
    int64_t read_ns;  // the time the read itself waited
    int waited;
  };
  // The first byte goes to the pins at once: the last sample is 509 periods on.
  for (const Case c :
       {Case{0, 509 * 800, 1}, Case{255 * 800, 254 * 800, 1}, Case{1'000'000, 0, 0}}) {
    SCOPED_TRACE("host " + std::to_string(c.host_ns) + " ns");
    FtdiEmulator ftdi({Device::Ft232h("A1")});
    OpenSync(ftdi, 0x6014, 0xFF, 62500);
    ASSERT_EQ(ftdi.read_data_set_chunksize(512), 0);  // one packet a transfer: no timer after it
    int64_t host = 0;
    ftdi.FollowHostClock([&] { return host; });
    const Bytes levels(510, 0x33);
    ASSERT_EQ(ftdi.write_data(levels.data(), 510), 510);
    const int64_t written = ftdi.NowNs();
    host += c.host_ns;
    Bytes buffer(510);
    ASSERT_EQ(ftdi.read_data(buffer.data(), 510), 510);
    EXPECT_EQ(ftdi.NowNs() - written, c.host_ns + c.read_ns);
    EXPECT_EQ(ftdi.counters().reads_waited, c.waited);
  }
}

TEST(FtdiEmulatorTest, WhatATransferBroughtBeyondTheReadIsServedWithoutUsb) {
  FtdiEmulator ftdi({Device::Ft232h("A1")});
  OpenSync(ftdi, 0x6014, 0xFF, 62500);
  const Bytes levels = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(ftdi.write_data(levels.data(), 8), 8);
  Bytes first(3);
  Bytes rest(5);
  ASSERT_EQ(ftdi.read_data(first.data(), 3), 3);
  const int64_t after_first = ftdi.NowNs();
  ASSERT_EQ(ftdi.read_data(rest.data(), 5), 5);
  EXPECT_EQ(first, (Bytes{0xFF, 1, 2}));
  EXPECT_EQ(rest, (Bytes{3, 4, 5, 6, 7}));
  EXPECT_EQ(ftdi.NowNs(), after_first);
  EXPECT_EQ(ftdi.counters().bulk_in_transfers, 1);
  EXPECT_EQ(ftdi.counters().read_calls, 2);
}

TEST(FtdiEmulatorTest, OpenFindsTheDeviceOrSaysWhyNot) {
  Device denied = Device::Ft232h("P1");
  denied.fault = Device::Fault::kOpenDenied;
  Device unclaimed = Device::Ft232h("P2");
  unclaimed.fault = Device::Fault::kClaimDenied;
  const std::vector<Device> pair = {Device::Ft2232d("D1"), Device::Ft2232h("H1")};
  struct Case {
    std::vector<Device> bus;
    int product;
    const char* serial;
    unsigned index;
    ftdi_interface interface;
    int result;
    const char* message;
    ftdi_chip_type type;
  };
  const Case cases[] = {
      {pair, 0x6010, "H1", 0, INTERFACE_A, 0, "all fine", TYPE_2232H},
      {pair, 0x6010, "D1", 0, INTERFACE_A, 0, "all fine", TYPE_2232C},
      {pair, 0x6010, nullptr, 1, INTERFACE_A, 0, "all fine", TYPE_2232H},
      {pair, 0x6010, nullptr, 2, INTERFACE_A, -3, "device not found", TYPE_BM},
      {pair, 0x6010, "X9", 0, INTERFACE_A, -3, "device not found", TYPE_BM},
      {pair, 0x6014, nullptr, 0, INTERFACE_A, -3, "device not found", TYPE_BM},
      {pair, 0x6010, "H1", 0, INTERFACE_B, 0, "all fine", TYPE_2232H},
      {{Device::Ft232r("R1")}, 0x6001, nullptr, 0, INTERFACE_A, 0, "all fine", TYPE_R},
      {{denied, Device::Ft232h("A1")},
       0x6014,
       "A1",
       0,
       INTERFACE_A,
       -4,
       "usb_open() failed",
       TYPE_BM},
      {{unclaimed},
       0x6014,
       nullptr,
       0,
       INTERFACE_A,
       -8,
       "inappropriate permissions on device!",
       TYPE_BM},
      {{Device::Ft232h("")},
       0x6014,
       "A1",
       0,
       INTERFACE_A,
       -9,
       "unable to fetch serial number",
       TYPE_BM},
      {{Device::Ft232h("A1")},
       0x6014,
       nullptr,
       0,
       INTERFACE_B,
       -5,
       "unable to claim usb device. Make sure the default FTDI driver is not in use",
       TYPE_BM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " " + (c.serial ? c.serial : "-") + " #" +
                 std::to_string(c.index));
    FtdiEmulator ftdi(c.bus);
    ASSERT_EQ(ftdi.set_interface(c.interface), 0);
    EXPECT_EQ(ftdi.usb_open_desc_index(kFtdi, c.product, nullptr, c.serial, c.index), c.result);
    EXPECT_STREQ(ftdi.get_error_string(), c.message);
    EXPECT_EQ(ftdi.type(), c.type);
    EXPECT_EQ(ftdi.IsOpen(), c.result == 0);
    const unsigned char byte = 0;
    if (c.result != 0) {
      EXPECT_EQ(ftdi.write_data(&byte, 1), -666);
    }
  }
}

TEST(FtdiEmulatorTest, ChannelBIsChosenBeforeOpenAndKeptAfter) {
  FtdiEmulator ftdi({Device::Ft2232h("H1")});
  OpenSync(ftdi, 0x6010, 0xFF, 62500, INTERFACE_B);
  EXPECT_EQ(ftdi.Channel(), 1);
  EXPECT_EQ(ftdi.RxFifoSize(), 4096u);
  EXPECT_EQ(ftdi.set_interface(INTERFACE_A), -3);
  EXPECT_STREQ(ftdi.get_error_string(), "Interface can not be changed on an already open device");
  EXPECT_EQ(ftdi.set_interface(INTERFACE_B), 0);
  const Bytes sent = {0x55, 0xAA};
  ASSERT_EQ(ftdi.write_data(sent.data(), 2), 2);
  EXPECT_EQ(ReadAll(ftdi, 2), (Bytes{0xFF, 0x55}));
}

TEST(FtdiEmulatorTest, UsbFailuresReachTheCallerAsLibftdiReportsThem) {
  FtdiEmulator ftdi({Device::Ft232h("A1")});
  OpenSync(ftdi, 0x6014, 0xFF, 62500);
  const Bytes levels(4, 0x00);
  Bytes buffer(4);
  ftdi.FailWrite(2, LIBUSB_ERROR_NO_DEVICE);
  ftdi.FailRead(2, LIBUSB_ERROR_NO_DEVICE, true);
  EXPECT_EQ(ftdi.write_data(levels.data(), 4), 4);
  EXPECT_EQ(ftdi.write_data(levels.data(), 4), -1);  // libftdi's write hides the libusb code
  EXPECT_STREQ(ftdi.get_error_string(), "usb bulk write failed");
  EXPECT_EQ(ftdi.write_data(levels.data(), 4), 4);
  EXPECT_EQ(ftdi.read_data(buffer.data(), 4), 4);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ftdi.read_data(buffer.data(), 4), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_STREQ(ftdi.get_error_string(), "usb bulk read failed");
  }

  // A read chunk smaller than the packet the chip sends overflows.
  FtdiEmulator small({Device::Ft232h("A1")});
  OpenSync(small, 0x6014, 0xFF, 62500);
  ASSERT_EQ(small.read_data_set_chunksize(256), 0);
  const Bytes many(600, 0x00);
  ASSERT_EQ(small.write_data(many.data(), 600), 600);
  Bytes into(600);
  EXPECT_EQ(small.read_data(into.data(), 600), LIBUSB_ERROR_OVERFLOW);
}

TEST(FtdiEmulatorTest, CallsBeforeOpenAndOutOfRangeAreRefusedWithLibftdisCodes) {
  FtdiEmulator ftdi({Device::Ft232h("A1")});
  unsigned char byte = 0;
  struct Case {
    const char* call;
    std::function<int()> run;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"set_bitmode", [&] { return ftdi.set_bitmode(0xFF, BITMODE_SYNCBB); }, -2,
       "USB device unavailable"},
      {"set_baudrate", [&] { return ftdi.set_baudrate(62500); }, -3, "USB device unavailable"},
      {"set_latency_timer", [&] { return ftdi.set_latency_timer(1); }, -3,
       "USB device unavailable"},
      {"set_latency_timer 0", [&] { return ftdi.set_latency_timer(0); }, -1,
       "latency out of range. Only valid for 1-255"},
      {"get_latency_timer", [&] { return ftdi.get_latency_timer(&byte); }, -2,
       "USB device unavailable"},
      {"write_data", [&] { return ftdi.write_data(&byte, 1); }, -666, "USB device unavailable"},
      {"read_data", [&] { return ftdi.read_data(&byte, 1); }, -666, "USB device unavailable"},
      {"usb_purge_buffers", [&] { return ftdi.usb_purge_buffers(); }, -3, "USB device unavailable"},
      {"set_interface", [&] { return ftdi.set_interface(static_cast<ftdi_interface>(9)); }, -1,
       "Unknown interface"},
  };
  EXPECT_EQ(ftdi.get_error_string(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_STREQ(ftdi.get_error_string(), c.message);
  }
  ASSERT_EQ(ftdi.usb_open(kFtdi, 0x6014), 0);
  ASSERT_EQ(ftdi.get_latency_timer(&byte), 0);
  EXPECT_EQ(byte, 16);  // the chip's default
  EXPECT_EQ(ftdi.set_latency_timer(0), -1);
  ASSERT_EQ(ftdi.get_latency_timer(&byte), 0);
  EXPECT_EQ(byte, 16);
}

}  // namespace
}  // namespace qv::test
