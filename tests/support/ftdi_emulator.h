#pragma once
// An emulated FTDI adapter at the libftdi seam: one libftdi context and the
// chip channel it opens, in synchronous bit-bang mode.
//
// The libftdi calls keep libftdi's names, arguments, return codes and error
// strings. Behind them the chip is modelled as FTDI describes it: each byte
// written waits in the chip's transmit FIFO, goes to the pins one byte period
// apart, and is preceded by a sample of all eight pins (the levels from before
// that byte) that goes into the receive FIFO; the chip clocks a byte only while
// the receive FIFO has room for its sample, so a host that writes without
// reading stalls it, and the bulk write then times out. Reads see what USB
// delivers: full packets as soon as they fill, a short packet only when the
// latency timer expires.
//
// Time is virtual (picoseconds inside, nanoseconds outside) and moves only
// when a call waits: for FIFO room, for a packet, for the latency timer, or
// when the host waits (AdvanceNs).

#include <ftdi.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qv::test {

// One device on the emulated bus, as its USB descriptors show it.
struct EmulatedUsbDevice {
  enum class Fault {
    kNone,
    kOpenDenied,   // libusb_open refused (no udev rule): -4 from the open
    kClaimDenied,  // claiming refused with EPERM: -8, "inappropriate permissions"
    kClaimBusy,    // another driver holds the interface: -5
  };
  int vendor = 0x0403;
  int product = 0;
  int bcd_device = 0;  // libftdi reads the chip type from this
  std::string description;
  std::string serial;  // empty: the device has no serial string
  Fault fault = Fault::kNone;

  static EmulatedUsbDevice Ft232h(std::string serial);
  static EmulatedUsbDevice Ft2232h(std::string serial);
  static EmulatedUsbDevice Ft2232d(std::string serial);  // same product ID as the FT2232H
  static EmulatedUsbDevice Ft232r(std::string serial);
};

class FtdiEmulator {
 public:
  // Levels of the input pins, given the levels driven on the output pins (the
  // bits of the bit-bang mask; the other bits are 0) at a time on the clock.
  // Only the bits outside the mask are used. Without one, inputs read high,
  // as the chip's internal pull-ups hold them.
  using InputPins = std::function<uint8_t(uint8_t outputs, int64_t time_ns)>;
  // Told of every change of the output pins, when it happens.
  using OutputWatch = std::function<void(uint8_t outputs, int64_t time_ns)>;

  struct Counters {
    int64_t write_calls = 0;         // write_data calls
    int64_t read_calls = 0;          // read_data calls
    int64_t bulk_out_transfers = 0;  // USB transfers write_data made
    int64_t bulk_in_transfers = 0;   // USB transfers read_data made
    int64_t bytes_written = 0;       // accepted by the chip
    int64_t bytes_read = 0;          // handed to read_data's caller
    int64_t max_unread = 0;          // most bytes accepted and not yet read back
    int64_t latency_expiries = 0;    // short packets sent when the latency timer expired
    int64_t latency_wait_ns = 0;     // time read_data spent waiting for them
    int64_t write_timeouts = 0;      // bulk writes that timed out on a stalled chip
    int64_t reads_waited = 0;        // read_data calls that waited for the chip or the timer
  };

  explicit FtdiEmulator(std::vector<EmulatedUsbDevice> bus);

  // --- libftdi's calls ---
  int usb_open_desc_index(int vendor, int product, const char* description, const char* serial,
                          unsigned int index);
  int usb_open_desc(int vendor, int product, const char* description, const char* serial) {
    return usb_open_desc_index(vendor, product, description, serial, 0);
  }
  int usb_open(int vendor, int product) { return usb_open_desc(vendor, product, nullptr, nullptr); }
  int usb_close();
  int set_interface(ftdi_interface interface);
  int set_bitmode(unsigned char bitmask, unsigned char mode);
  int set_baudrate(int baudrate);
  int set_latency_timer(unsigned char latency);
  int get_latency_timer(unsigned char* latency);
  int write_data(const unsigned char* buf, int size);
  int read_data(unsigned char* buf, int size);
  int read_data_set_chunksize(unsigned int chunksize);
  int read_data_get_chunksize(unsigned int* chunksize);
  int write_data_set_chunksize(unsigned int chunksize);
  int write_data_get_chunksize(unsigned int* chunksize);
  int usb_purge_buffers();
  // The context's fields a caller reads.
  ftdi_chip_type type() const { return type_; }
  int baudrate() const { return baudrate_; }
  // Null until some call has set a message, as libftdi's.
  const char* get_error_string() const { return error_; }

  // --- the chip's side ---
  void AttachInputs(InputPins inputs) { inputs_ = std::move(inputs); }
  void WatchOutputs(OutputWatch watch) { watch_ = std::move(watch); }
  uint8_t Outputs() const { return latch_ & mask_; }
  // The channel opened: 0 for A, 1 for B.
  int Channel() const { return interface_; }
  bool IsOpen() const { return open_; }
  size_t TxFifoSize() const { return tx_capacity_; }  // levels from the host
  size_t RxFifoSize() const { return rx_capacity_; }  // samples to the host
  size_t TxFifoLevel() const { return tx_.size(); }
  size_t RxFifoLevel() const { return rx_.size(); }
  int MaxPacketSize() const { return packet_size_; }
  // Synchronous bit-bang clock from the programmed rate; 0 before a rate is set.
  int64_t ByteClockHz() const { return byte_hz_; }
  double BytePeriodNs() const { return byte_ps_ / 1000.0; }

  // --- the clock, counters and faults ---
  int64_t NowNs() const { return now_ps_ / 1000; }
  // The host waits; the chip keeps clocking what it holds meanwhile.
  void AdvanceNs(int64_t ns) { RunUntil(now_ps_ + ns * 1000); }
  // The host's own time between calls counts too, from `host_now_ns` (a
  // steady clock): the chip clocks on while the host works, as a real one
  // does, and a read then finds ready what came meanwhile. Off by default:
  // time moves only when a call waits.
  void FollowHostClock(std::function<int64_t()> host_now_ns);
  const Counters& counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }
  // The nth call (1-based, counted from now) of write_data or read_data fails
  // with a libusb error code; with `from_then_on` every later call does too (the
  // adapter unplugged). write_data reports any failure as -1, as libftdi does.
  void FailWrite(int nth, int libusb_code, bool from_then_on = false);
  void FailRead(int nth, int libusb_code, bool from_then_on = false);
  // libftdi's default USB timeouts, in milliseconds.
  void SetWriteTimeoutMs(int ms) { write_timeout_ms_ = ms; }

 private:
  struct Failure {
    int64_t at_call = 0;  // 0: none
    int code = 0;
    bool sticky = false;
  };
  int Error(int code, const char* message);
  int OpenDevice(const EmulatedUsbDevice& device);
  bool CanClock() const;
  int64_t NextEdge() const;
  void ClockOne();
  void RunUntil(int64_t time_ps);
  int BulkIn(std::vector<unsigned char>& data);
  bool Fails(const Failure& failure, int64_t call) const;
  void NoteUnread();
  void CatchUpWithHost();
  void MarkHost();

  std::vector<EmulatedUsbDevice> bus_;
  const char* error_ = nullptr;
  bool open_ = false;
  int interface_ = 0;  // 0 for A
  int channels_ = 1;
  ftdi_chip_type type_ = TYPE_BM;  // libftdi's guess before an open
  int baudrate_ = -1;
  bool bitbang_ = false;
  unsigned char mode_ = BITMODE_RESET;
  uint8_t mask_ = 0;
  uint8_t latch_ = 0xFF;
  unsigned char latency_ms_ = 16;
  unsigned int read_chunk_ = 4096;
  unsigned int write_chunk_ = 4096;
  int write_timeout_ms_ = 5000;
  int packet_size_ = 64;
  size_t tx_capacity_ = 0;
  size_t rx_capacity_ = 0;
  std::deque<uint8_t> tx_;
  std::deque<uint8_t> rx_;
  std::deque<uint8_t> readbuffer_;  // libftdi's own buffer of a transfer's surplus
  int64_t byte_hz_ = 0;
  int64_t byte_ps_ = 0;
  int64_t now_ps_ = 0;
  int64_t next_edge_ps_ = 0;
  InputPins inputs_;
  OutputWatch watch_;
  Counters counters_;
  Failure write_failure_;
  Failure read_failure_;
  std::function<int64_t()> host_now_ns_;
  int64_t host_mark_ns_ = 0;  // the host's time when the last call returned
};

}  // namespace qv::test
