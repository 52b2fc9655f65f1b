#include "backends/ftdi_backend.h"

#include <libftdi1/ftdi.h>

#include <cmath>
#include <sstream>

#include "backends/ppdev_backend.h"
#include "device/text_file.h"
#include "link/lpt_lines.h"

namespace qv {
namespace {

void* RealCreate() { return ftdi_new(); }
int RealOpen(void* c, const char* description) {
  return ftdi_usb_open_string(static_cast<ftdi_context*>(c), description);
}
int RealBitmode(void* c, unsigned char mask, unsigned char mode) {
  return ftdi_set_bitmode(static_cast<ftdi_context*>(c), mask, mode);
}
int RealBaudrate(void* c, int baudrate) { return ftdi_set_baudrate(static_cast<ftdi_context*>(c), baudrate); }
int RealWrite(void* c, const unsigned char* data, int size) {
  return ftdi_write_data(static_cast<ftdi_context*>(c), data, size);
}
int RealRead(void* c, unsigned char* data, int size) { return ftdi_read_data(static_cast<ftdi_context*>(c), data, size); }
const char* RealError(void* c) { return ftdi_get_error_string(static_cast<ftdi_context*>(c)); }
void RealClose(void* c) {
  ftdi_usb_close(static_cast<ftdi_context*>(c));
  ftdi_free(static_cast<ftdi_context*>(c));
}

}  // namespace

const FtdiSystem& RealFtdiSystem() {
  static const FtdiSystem real{RealCreate, RealOpen, RealBitmode, RealBaudrate, RealWrite, RealRead, RealError, RealClose};
  return real;
}

bool FtdiPins::Parse(const std::string& text, FtdiPins& pins, std::string& error) {
  FtdiPins p;
  std::istringstream in(text);
  std::string named;  // the signals given so far, each once
  for (std::string item; std::getline(in, item, ',');) {
    const auto eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (value.size() != 1 || value[0] < '0' || value[0] > '7') {
      error = "pin " + QuotedLine(item) + ": give a signal and an adapter pin 0..7, e.g. sclk=0";
      return false;
    }
    const int n = value[0] - '0';
    if (name == "sclk") p.sclk = n;
    else if (name == "mosi") p.mosi = n;
    else if (name == "miso") p.miso = n;
    else if (name == "cs") p.cs = n;
    else {
      error = "pin " + QuotedLine(item) + ": the signals are sclk, mosi, miso and cs";
      return false;
    }
    if (("," + named + ",").find("," + name + ",") != std::string::npos) {
      error = "pins " + QuotedLine(text) + ": " + name + " is given twice";
      return false;
    }
    named += (named.empty() ? "" : ",") + name;
  }
  const int used = 1 << p.sclk | 1 << p.mosi | 1 << p.miso | 1 << p.cs;
  if (__builtin_popcount(used) != 4) {
    error = "pins " + QuotedLine(text) + ": each signal needs a pin of its own";
    return false;
  }
  pins = p;
  return true;
}

std::string FtdiOpenMessage(const std::string& description, int code, const std::string& detail) {
  const std::string which = description.empty() ? std::string("an FT232H or FT2232H adapter") : "FTDI adapter " + description;
  std::string message = "Cannot open " + which + " (" + detail + "). ";
  if (code == -3) {
    message += "No such adapter is plugged in: check the cable and lsusb; name another with --ftdi=i:VID:PID or "
               "--ftdi=s:SERIAL.";
  } else if (code == -4) {
    message += "Your user may not open it: install the udev rule (sudo cp 60-qv4183-ftdi.rules "
               "/etc/udev/rules.d/, which the package installs, then sudo udevadm control --reload and plug "
               "the adapter in again).";
  } else if (code == -5) {
    message += "The kernel's serial driver holds it: detach it (sudo modprobe -r ftdi_sio, or unbind the "
               "interface under /sys/bus/usb/drivers/ftdi_sio).";
  } else if (code == -11) {
    message += "The description is not one libftdi reads: i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL or d:BUS/DEV.";
  } else {
    message += "Check the adapter and its cable.";
  }
  return message;
}

std::unique_ptr<FtdiBackend> FtdiBackend::Open(std::uint16_t base, const std::string& description, const FtdiPins& pins,
                                               double ns_per_pass, const FtdiSystem& sys) {
  void* context = sys.create();
  if (!context) throw PortError("Cannot start libftdi (out of memory).", 0);
  int code = -3;
  std::string used = description;
  if (description.empty()) {
    for (const char* first : {"i:0x0403:0x6014", "i:0x0403:0x6010"}) {
      code = sys.open(context, first);
      used = first;
      if (code != -3) break;
    }
  } else {
    code = sys.open(context, description.c_str());
  }
  auto fail = [&](const std::string& message) {
    sys.close(context);
    return PortError(message, 0);
  };
  if (code < 0) throw fail(FtdiOpenMessage(description, code, sys.error(context)));
  if (sys.set_bitmode(context, pins.OutputMask(), kSyncBitbang) < 0) {
    throw fail("Cannot put FTDI adapter " + used + " in synchronous bit-bang mode (" + sys.error(context) + ").");
  }
  if (sys.set_baudrate(context, kBaudrate) < 0) {
    throw fail("Cannot set the bit-bang rate of FTDI adapter " + used + " (" + sys.error(context) + ").");
  }
  auto backend = std::unique_ptr<FtdiBackend>(new FtdiBackend(base, used, pins, ns_per_pass, context, sys));
  // The lines start at rest, where every transaction expects to find them.
  backend->queue_.push_back(backend->Levels());
  backend->Transfer();
  if (!backend->fault_.empty()) throw PortError(backend->fault_, 0);
  return backend;
}

FtdiBackend::FtdiBackend(std::uint16_t base, std::string description, FtdiPins pins, double ns_per_pass,
                         void* context, const FtdiSystem& system)
    : base_(base),
      description_(std::move(description)),
      pins_(pins),
      ns_per_pass_(ns_per_pass),
      context_(context),
      sys_(system),
      control_(static_cast<std::uint16_t>(lpt::kIdle)) {}

FtdiBackend::~FtdiBackend() {
  Flush();
  sys_.close(context_);
}

// The connector levels of the control value, on the adapter's pins.
std::uint8_t FtdiBackend::Levels() const {
  const auto levels = lpt::LevelsOf(control_);
  return static_cast<std::uint8_t>((levels.sclk ? 1 << pins_.sclk : 0) | (levels.mosi ? 1 << pins_.mosi : 0) |
                                   (levels.cs ? 1 << pins_.cs : 0));
}

void FtdiBackend::Write(std::uint16_t port, std::uint16_t value) {
  if (port != base_ + lpt::kControlOffset) return;
  control_ = value;
  queue_.push_back(Levels());
}

std::uint16_t FtdiBackend::Read(std::uint16_t port) {
  if (port != base_ + lpt::kStatusOffset) return lpt::kStatusFloating;
  queue_.push_back(Levels());  // the sample taken with the levels as they are now
  const std::uint8_t sample = Transfer();
  return lpt::StatusWithMiso(sample & (1 << pins_.miso));
}

void FtdiBackend::DelayNotice(std::int16_t count) {
  if (count <= 0) return;
  // The levels are held for at least the delay's time.
  const auto bytes = static_cast<std::size_t>(std::ceil(count * ns_per_pass_ / kByteNs));
  queue_.insert(queue_.end(), bytes, Levels());
}

void FtdiBackend::Flush() {
  if (!queue_.empty()) Transfer();
}

void FtdiBackend::Failed(const std::string& what) {
  if (fault_.empty()) {
    fault_ = "FTDI adapter " + description_ + ": " + what + " failed (" + sys_.error(context_) +
             "); the adapter may have been unplugged.";
  }
}

std::uint8_t FtdiBackend::Transfer() {
  std::vector<std::uint8_t> data;
  data.swap(queue_);
  if (!fault_.empty() || data.empty()) return 0;
  ++round_trips_;
  // Synchronous bit-bang: every byte sent is one sample read back.
  std::vector<std::uint8_t> samples(data.size());
  for (std::size_t sent = 0; sent < data.size();) {
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - sent, 4096));
    const int n = sys_.write(context_, data.data() + sent, chunk);
    if (n <= 0) {
      Failed("writing the levels");
      return 0;
    }
    for (int got = 0, idle = 0; got < n;) {
      const int r = sys_.read(context_, samples.data() + sent + got, n - got);
      if (r < 0 || (r == 0 && ++idle > 1000)) {
        Failed("reading the samples");
        return 0;
      }
      got += r;
    }
    sent += static_cast<std::size_t>(n);
  }
  return samples.back();
}

}  // namespace qv
