#include "support/ftdi_emulator.h"

#include <libusb.h>

#include <algorithm>

#include "support/ftdi_clock_divisor.h"

namespace qv::test {
namespace {

constexpr int64_t kPsPerMs = 1'000'000'000;

// libftdi's reading of bcdDevice (a BM with no serial string reports 0x200).
ftdi_chip_type TypeFromBcd(int bcd, bool has_serial) {
  switch (bcd) {
    case 0x400: return TYPE_BM;
    case 0x200: return has_serial ? TYPE_AM : TYPE_BM;
    case 0x500: return TYPE_2232C;
    case 0x600: return TYPE_R;
    case 0x700: return TYPE_2232H;
    case 0x800: return TYPE_4232H;
    case 0x900: return TYPE_232H;
    case 0x1000: return TYPE_230X;
    default: return TYPE_BM;
  }
}

struct ChipShape {
  size_t tx;  // levels from the host, per channel
  size_t rx;  // samples to the host, per channel
  int channels;
  int packet;  // bulk packet size: 512 at high speed
};

ChipShape ShapeOf(ftdi_chip_type type) {
  switch (type) {
    case TYPE_232H: return {1024, 1024, 1, 512};
    case TYPE_2232H: return {4096, 4096, 2, 512};
    case TYPE_4232H: return {2048, 2048, 4, 512};
    case TYPE_2232C: return {384, 128, 2, 64};
    case TYPE_R: return {256, 128, 1, 64};
    default: return {128, 384, 1, 64};
  }
}

EmulatedUsbDevice Device(int product, int bcd, const char* description, std::string serial) {
  EmulatedUsbDevice device;
  device.product = product;
  device.bcd_device = bcd;
  device.description = description;
  device.serial = std::move(serial);
  return device;
}

}  // namespace

EmulatedUsbDevice EmulatedUsbDevice::Ft232h(std::string serial) {
  return Device(0x6014, 0x900, "Single RS232-HS", std::move(serial));
}
EmulatedUsbDevice EmulatedUsbDevice::Ft2232h(std::string serial) {
  return Device(0x6010, 0x700, "Dual RS232-HS", std::move(serial));
}
EmulatedUsbDevice EmulatedUsbDevice::Ft2232d(std::string serial) {
  return Device(0x6010, 0x500, "Dual RS232", std::move(serial));
}
EmulatedUsbDevice EmulatedUsbDevice::Ft232r(std::string serial) {
  return Device(0x6001, 0x600, "FT232R USB UART", std::move(serial));
}

FtdiEmulator::FtdiEmulator(std::vector<EmulatedUsbDevice> bus) : bus_(std::move(bus)) {}

int FtdiEmulator::Error(int code, const char* message) {
  error_ = message;
  return code;
}

int FtdiEmulator::usb_open_desc_index(int vendor, int product, const char* description,
                                      const char* serial, unsigned int index) {
  // libftdi opens every device with the IDs to read its strings, so one it may
  // not open ends the search even when another would match.
  for (const EmulatedUsbDevice& device : bus_) {
    if (device.vendor != vendor || device.product != product) continue;
    if (device.fault == EmulatedUsbDevice::Fault::kOpenDenied) {
      return Error(-4, "usb_open() failed");
    }
    if (description != nullptr && device.description != description) continue;
    if (serial != nullptr) {
      if (device.serial.empty()) return Error(-9, "unable to fetch serial number");
      if (device.serial != serial) continue;
    }
    if (index > 0) {
      --index;
      continue;
    }
    return OpenDevice(device);
  }
  return Error(-3, "device not found");
}

int FtdiEmulator::OpenDevice(const EmulatedUsbDevice& device) {
  const ftdi_chip_type type = TypeFromBcd(device.bcd_device, !device.serial.empty());
  const ChipShape shape = ShapeOf(type);
  using Fault = EmulatedUsbDevice::Fault;
  if (device.fault == Fault::kClaimDenied) return Error(-8, "inappropriate permissions on device!");
  if (device.fault == Fault::kClaimBusy || interface_ >= shape.channels) {
    return Error(-5, "unable to claim usb device. Make sure the default FTDI driver is not in use");
  }
  // The reset at open empties the chip and leaves it a serial port.
  open_ = true;
  type_ = type;
  channels_ = shape.channels;
  packet_size_ = shape.packet;
  tx_capacity_ = shape.tx;
  rx_capacity_ = shape.rx;
  tx_.clear();
  rx_.clear();
  readbuffer_.clear();
  mode_ = BITMODE_RESET;
  mask_ = 0;
  latch_ = 0xFF;
  latency_ms_ = 16;
  next_edge_ps_ = now_ps_;
  if (set_baudrate(9600) != 0) {
    open_ = false;
    return Error(-7, "set baudrate failed");
  }
  return Error(0, "all fine");
}

int FtdiEmulator::usb_close() {
  open_ = false;
  return 0;
}

int FtdiEmulator::set_interface(ftdi_interface interface) {
  if (open_) {
    const int wanted = interface == INTERFACE_ANY ? 0 : static_cast<int>(interface) - 1;
    if (wanted != interface_) {
      return Error(-3, "Interface can not be changed on an already open device");
    }
  }
  switch (interface) {
    case INTERFACE_ANY:
    case INTERFACE_A: interface_ = 0; break;
    case INTERFACE_B: interface_ = 1; break;
    case INTERFACE_C: interface_ = 2; break;
    case INTERFACE_D: interface_ = 3; break;
    default: return Error(-1, "Unknown interface");
  }
  return 0;
}

int FtdiEmulator::set_bitmode(unsigned char bitmask, unsigned char mode) {
  if (!open_) return Error(-2, "USB device unavailable");
  // Only the serial mode and synchronous bit-bang are emulated; any other mode
  // is refused as a chip without it would refuse it.
  if (mode != BITMODE_RESET && mode != BITMODE_SYNCBB) {
    return Error(-1, "unable to configure bitbang mode. Perhaps not a BM/2232C type chip?");
  }
  RunUntil(now_ps_);
  const uint8_t before = Outputs();
  mode_ = mode;
  mask_ = mode == BITMODE_SYNCBB ? bitmask : 0;
  bitbang_ = mode != BITMODE_RESET;
  if (watch_ && Outputs() != before) watch_(Outputs(), NowNs());
  return 0;
}

int FtdiEmulator::set_baudrate(int baudrate) {
  if (!open_) return Error(-3, "USB device unavailable");
  const int64_t asked = bitbang_ ? int64_t{baudrate} * 4 : baudrate;
  const ClockDivisor divisor = NearestDivisor(asked, type_);
  if (divisor.baud <= 0) return Error(-1, "Silly baudrate <= 0.");
  if (!WithinTolerance(asked, divisor.baud)) {
    return Error(-1,
                 "Unsupported baudrate. Note: bitbang baudrates are automatically multiplied by 4");
  }
  RunUntil(now_ps_);  // bytes already due go out at the old rate
  baudrate_ = static_cast<int>(asked);
  byte_hz_ = BitBangBytesPerSecond(divisor, type_);
  byte_ps_ = (1'000'000'000'000 + byte_hz_ / 2) / byte_hz_;
  return 0;
}

int FtdiEmulator::set_latency_timer(unsigned char latency) {
  if (latency < 1) return Error(-1, "latency out of range. Only valid for 1-255");
  if (!open_) return Error(-3, "USB device unavailable");
  latency_ms_ = latency;
  return 0;
}

int FtdiEmulator::get_latency_timer(unsigned char* latency) {
  if (!open_) return Error(-2, "USB device unavailable");
  *latency = latency_ms_;
  return 0;
}

int FtdiEmulator::read_data_set_chunksize(unsigned int chunksize) {
  readbuffer_.clear();
  read_chunk_ = std::min(chunksize, 16384u);  // libusb's largest single transfer on Linux
  return 0;
}

int FtdiEmulator::read_data_get_chunksize(unsigned int* chunksize) {
  *chunksize = read_chunk_;
  return 0;
}

int FtdiEmulator::write_data_set_chunksize(unsigned int chunksize) {
  write_chunk_ = chunksize;
  return 0;
}

int FtdiEmulator::write_data_get_chunksize(unsigned int* chunksize) {
  *chunksize = write_chunk_;
  return 0;
}

int FtdiEmulator::usb_purge_buffers() {
  if (!open_) return Error(-3, "USB device unavailable");
  RunUntil(now_ps_);
  tx_.clear();
  rx_.clear();
  readbuffer_.clear();
  return 0;
}

void FtdiEmulator::FailWrite(int nth, int libusb_code, bool from_then_on) {
  write_failure_ = {counters_.write_calls + nth, libusb_code, from_then_on};
}

void FtdiEmulator::FailRead(int nth, int libusb_code, bool from_then_on) {
  read_failure_ = {counters_.read_calls + nth, libusb_code, from_then_on};
}

bool FtdiEmulator::Fails(const Failure& failure, int64_t call) const {
  if (failure.at_call == 0) return false;
  return failure.sticky ? call >= failure.at_call : call == failure.at_call;
}

// --- the chip ---

bool FtdiEmulator::CanClock() const {
  if (tx_.empty() || byte_ps_ == 0) return false;
  return mode_ != BITMODE_SYNCBB || rx_.size() < rx_capacity_;
}

int64_t FtdiEmulator::NextEdge() const {
  return std::max(now_ps_, next_edge_ps_);
}

void FtdiEmulator::ClockOne() {
  const int64_t edge = NextEdge();
  now_ps_ = edge;
  next_edge_ps_ = edge + byte_ps_;
  const uint8_t level = tx_.front();
  tx_.pop_front();
  if (mode_ != BITMODE_SYNCBB) return;  // a serial byte: the pins are not ours
  // The pins are read first; the new byte reaches them after.
  const uint8_t outputs = Outputs();
  const uint8_t inputs = inputs_ ? inputs_(outputs, edge / 1000) : 0xFF;
  rx_.push_back(static_cast<uint8_t>(outputs | (inputs & ~mask_)));
  latch_ = level;
  if (watch_ && Outputs() != outputs) watch_(Outputs(), edge / 1000);
}

void FtdiEmulator::RunUntil(int64_t time_ps) {
  while (CanClock() && NextEdge() <= time_ps) ClockOne();
  now_ps_ = std::max(now_ps_, time_ps);
}

void FtdiEmulator::FollowHostClock(std::function<int64_t()> host_now_ns) {
  host_now_ns_ = std::move(host_now_ns);
  MarkHost();
}

void FtdiEmulator::CatchUpWithHost() {
  if (host_now_ns_) AdvanceNs(std::max<int64_t>(0, host_now_ns_() - host_mark_ns_));
}

void FtdiEmulator::MarkHost() {
  if (host_now_ns_) host_mark_ns_ = host_now_ns_();
}

void FtdiEmulator::NoteUnread() {
  const auto unread = static_cast<int64_t>(tx_.size() + rx_.size() + readbuffer_.size());
  counters_.max_unread = std::max(counters_.max_unread, unread);
}

int FtdiEmulator::write_data(const unsigned char* buf, int size) {
  if (!open_) return Error(-666, "USB device unavailable");
  CatchUpWithHost();
  const struct Marked {
    FtdiEmulator& e;
    ~Marked() { e.MarkHost(); }
  } marked{*this};
  ++counters_.write_calls;
  if (Fails(write_failure_, counters_.write_calls)) return Error(-1, "usb bulk write failed");
  int offset = 0;
  while (offset < size) {
    const int chunk = std::min(static_cast<int>(write_chunk_), size - offset);
    if (chunk <= 0) return Error(-1, "usb bulk write failed");  // libftdi would spin forever
    ++counters_.bulk_out_transfers;
    // The chip takes bytes as its FIFO frees; the transfer's timeout covers all of it.
    const int64_t deadline = now_ps_ + write_timeout_ms_ * kPsPerMs;
    int accepted = 0;
    for (;;) {
      const size_t room = tx_capacity_ - tx_.size();
      const int take = static_cast<int>(std::min<size_t>(room, chunk - accepted));
      tx_.insert(tx_.end(), buf + offset + accepted, buf + offset + accepted + take);
      accepted += take;
      counters_.bytes_written += take;
      NoteUnread();
      if (accepted == chunk) break;
      if (!CanClock() || NextEdge() > deadline) {
        RunUntil(deadline);
        ++counters_.write_timeouts;
        return Error(-1, "usb bulk write failed");
      }
      ClockOne();
    }
    offset += chunk;
  }
  return offset;
}

// One bulk IN transfer of read_chunk_ bytes: the chip sends a full packet as
// soon as it holds one and a short one (possibly only its two status bytes)
// when the latency timer, restarted by each packet, expires; a short packet
// ends the transfer. Returns the data with the status bytes taken out.
int FtdiEmulator::BulkIn(std::vector<unsigned char>& data) {
  ++counters_.bulk_in_transfers;
  const size_t payload = static_cast<size_t>(packet_size_) - 2;
  size_t received = 0;
  for (;;) {
    const int64_t started = now_ps_;
    const int64_t expiry = now_ps_ + latency_ms_ * kPsPerMs;
    while (rx_.size() < payload && CanClock() && NextEdge() <= expiry) ClockOne();
    const bool full = rx_.size() >= payload;
    if (!full) {
      RunUntil(expiry);
      ++counters_.latency_expiries;
      counters_.latency_wait_ns += (now_ps_ - started) / 1000;
    }
    const size_t count = std::min(rx_.size(), payload);
    if (count + 2 > read_chunk_ - received) return LIBUSB_ERROR_OVERFLOW;
    data.insert(data.end(), rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count));
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count));
    received += count + 2;
    if (!full || received == read_chunk_) return 0;
  }
}

int FtdiEmulator::read_data(unsigned char* buf, int size) {
  if (!open_) return Error(-666, "USB device unavailable");
  CatchUpWithHost();
  const int64_t entered = now_ps_;
  const struct Marked {
    FtdiEmulator& e;
    int64_t entered;
    ~Marked() {
      if (e.now_ps_ > entered) ++e.counters_.reads_waited;
      e.MarkHost();
    }
  } marked{*this, entered};
  ++counters_.read_calls;
  if (Fails(read_failure_, counters_.read_calls)) {
    return Error(read_failure_.code, "usb bulk read failed");
  }
  int offset = 0;
  auto hand_over = [&](std::deque<uint8_t>& from, int count) {
    std::copy_n(from.begin(), count, buf + offset);
    from.erase(from.begin(), from.begin() + count);
    offset += count;
    counters_.bytes_read += count;
  };
  // What an earlier transfer brought beyond its caller's size comes first.
  hand_over(readbuffer_, std::min(size, static_cast<int>(readbuffer_.size())));
  while (offset < size) {
    std::vector<unsigned char> data;
    const int result = BulkIn(data);
    if (result < 0) return Error(result, "usb bulk read failed");
    if (data.empty()) break;
    readbuffer_.assign(data.begin(), data.end());
    hand_over(readbuffer_, std::min(size - offset, static_cast<int>(readbuffer_.size())));
  }
  return offset;
}

}  // namespace qv::test
