#pragma once
// An FTDI FT232H/FT2232H adapter in synchronous bit-bang mode posing as the
// parallel port: each control-register write becomes the levels a real
// port would put on the connector for that value (the port's inversions
// come from the pin table), on four adapter pins; each status read samples
// the MISO pin. Writes are queued and sent in one USB transfer up to the
// next read (which needs the levels before it) or the end of the action;
// a delay holds the levels for at least its measured time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/port_io.h"

namespace qv {

// Which adapter pin (ADBUS0..7) carries which signal.
struct FtdiPins {
  int sclk = 0, mosi = 1, miso = 2, cs = 3;
  // "sclk=0,mosi=1,miso=2,cs=3"; false with `error` set for a bad text.
  static bool Parse(const std::string& text, FtdiPins& pins, std::string& error);
  std::uint8_t OutputMask() const { return static_cast<std::uint8_t>(1 << sclk | 1 << mosi | 1 << cs); }
};

// The libftdi calls the backend makes; tests put a fake adapter here.
struct FtdiSystem {
  void* (*create)();
  int (*open)(void* context, const char* description);  // 0, or libftdi's negative code
  int (*set_bitmode)(void* context, unsigned char mask, unsigned char mode);
  int (*set_baudrate)(void* context, int baudrate);
  int (*write)(void* context, const unsigned char* data, int size);
  int (*read)(void* context, unsigned char* data, int size);
  const char* (*error)(void* context);
  void (*close)(void* context);  // closes and frees
};
const FtdiSystem& RealFtdiSystem();

class FtdiBackend : public PortBackend {
 public:
  static constexpr unsigned char kSyncBitbang = 0x04;
  static constexpr int kBaudrate = 62500;     // a byte of levels every microsecond or so
  static constexpr double kByteNs = 1000.0;   // what a held level is counted in

  // Opens the adapter `description` ("" for the first FT232H, then
  // FT2232H) to serve the port at `base`. Throws PortError with the cause
  // and the fix.
  static std::unique_ptr<FtdiBackend> Open(std::uint16_t base, const std::string& description, const FtdiPins& pins,
                                           double ns_per_pass, const FtdiSystem& system = RealFtdiSystem());
  ~FtdiBackend() override;

  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;
  void DelayNotice(std::int16_t count) override;
  std::string Fault() const override { return fault_; }
  void Flush() override;

  const std::string& Description() const { return description_; }
  long RoundTrips() const { return round_trips_; }

 private:
  FtdiBackend(std::uint16_t base, std::string description, FtdiPins pins, double ns_per_pass, void* context,
              const FtdiSystem& system);
  std::uint8_t Levels() const;
  // Sends the queue and reads back its samples; the last one, or 0 on a fault.
  std::uint8_t Transfer();
  void Failed(const std::string& what);

  std::uint16_t base_;
  std::string description_;
  FtdiPins pins_;
  double ns_per_pass_;
  void* context_;
  const FtdiSystem& sys_;
  std::uint16_t control_;
  std::vector<std::uint8_t> queue_;
  long round_trips_ = 0;
  std::string fault_;
};

// The message for an open failure with libftdi's code and text.
std::string FtdiOpenMessage(const std::string& description, int code, const std::string& detail);

}  // namespace qv
