#pragma once
// An FTDI FT232H/FT2232H adapter in synchronous bit-bang mode posing as the
// parallel port: each control-register write becomes, for one byte period,
// the levels a real port would put on the connector for that value (the
// port's inversions come from the pin table) on four adapter pins, and a
// delay keeps them there for at least its measured time: the adapter holds
// the delays, so the link does not wait as well. Each status read is the
// MISO pin as the chip samples it before the next byte.
//
// In this mode every byte sent comes back as a sample, and the chip stops
// clocking while its receive FIFO is full, so the backend never leaves more
// unread samples in flight than that FIFO holds: levels go out as they fill
// half of it, and the samples of a byte read in come back in one exchange.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backends/ftdi_options.h"
#include "backends/ftdi_system.h"
#include "link/port_io.h"

namespace qv {

class FtdiBackend : public PortBackend {
 public:
  // libftdi multiplies a bit-bang rate by 4, and the H series clock out 5
  // bytes a tick of that: 50000 gives a byte every microsecond.
  static constexpr int kBaudrate = 50000;
  static constexpr double kByteNs = 1000.0;
  // The chip sends a short packet of samples this long after the last one,
  // unless the adapter is opened with another latency.
  static constexpr unsigned char kLatencyMs = 1;

  // Opens the adapter `description` (see FtdiDescription; "" for the first
  // FT232H, then FT2232H) to serve the port at `base`. Throws PortError with
  // the cause and the fix.
  static std::unique_ptr<FtdiBackend> Open(std::uint16_t base, const std::string& description,
                                           const FtdiPins& pins, double ns_per_pass,
                                           const FtdiFactory& factory = NewLibftdi,
                                           unsigned char latency_ms = kLatencyMs);
  ~FtdiBackend() override;
  FtdiBackend(const FtdiBackend&) = delete;
  FtdiBackend& operator=(const FtdiBackend&) = delete;

  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;
  void DelayNotice(std::int16_t count) override;
  bool HoldsDelays() const override { return true; }
  void ReadLater(std::uint16_t port) override;
  std::vector<std::uint16_t> Collect() override;
  Failure Fault() const override { return fault_; }
  // Sends what is queued; its samples are read when they are needed.
  void Flush() override;
  // Sends what is queued and waits until every sample is back: the pins then
  // hold the last levels written.
  void Drain();

  // "FT232H i:0x0403:0x6014", "FT2232H s:0x0403:0x6010:FT4XYZ, channel B".
  const std::string& Description() const { return description_; }
  // Receive FIFO of the chip opened: the most samples ever left unread.
  std::size_t FifoBytes() const { return fifo_; }
  // Exchanges that waited for samples the link asked for.
  long RoundTrips() const { return round_trips_; }

 private:
  // A status value the link asked for: the sample of byte `byte` (counted
  // from the first byte sent), or already known when `byte` is negative.
  struct Answer {
    std::int64_t byte;
    std::uint16_t status;
  };

  FtdiBackend(std::uint16_t base, std::string description, FtdiPins pins, double ns_per_pass,
              std::size_t fifo, std::unique_ptr<FtdiSystem> ftdi);
  std::uint8_t Levels() const;
  // Queues `count` bytes of `levels`, sending every full chunk.
  void Queue(std::uint8_t levels, std::size_t count);
  // Asks for the sample of a byte of the present levels; its answer's index.
  std::size_t AskSample();
  void Send(std::size_t count);
  void SendAll();
  // Reads samples until `count` bytes' samples have come back in all.
  void ReadUntil(std::int64_t count);
  void Sampled(std::uint8_t sample);
  void Failed(const std::string& what, int code);

  std::uint16_t base_;
  std::string description_;
  FtdiPins pins_;
  double ns_per_pass_;
  std::size_t fifo_;
  std::size_t chunk_;
  std::unique_ptr<FtdiSystem> ftdi_;
  std::uint16_t control_;
  std::vector<std::uint8_t> queue_;  // levels not sent yet
  std::int64_t sent_ = 0;            // bytes the chip has taken
  std::int64_t received_ = 0;        // samples read back
  std::vector<Answer> answers_;      // since the last Collect
  std::size_t waiting_ = 0;          // the first answer that may still wait for its sample
  std::int64_t last_asked_ = -1;     // the byte of the latest sample asked for
  long round_trips_ = 0;
  Failure fault_;
};

// The message for an open failure with libftdi's code and text.
std::string FtdiOpenMessage(const FtdiDescription& description, int code,
                            const std::string& detail);

}  // namespace qv
