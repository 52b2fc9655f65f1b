#include "backends/ftdi_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "backends/ppdev_backend.h"
#include "link/lpt_lines.h"

namespace qv {
namespace {

std::string ChipName(ftdi_chip_type type) {
  switch (type) {
    case TYPE_AM: return "FT8U232AM";
    case TYPE_BM: return "FT232BM or FT245BM";
    case TYPE_2232C: return "FT2232C/D";
    case TYPE_R: return "FT232R or FT245R";
    case TYPE_2232H: return "FT2232H";
    case TYPE_4232H: return "FT4232H";
    case TYPE_232H: return "FT232H";
    case TYPE_230X: return "FT-X (FT230X, FT231X, FT234X)";
  }
  return "FTDI chip of type " + std::to_string(static_cast<int>(type));
}

// The receive FIFO (samples on their way to the host) of one channel; 0 for
// the chips this backend does not drive: the older ones clock bit-bang from
// another base and have FIFOs of a few hundred bytes.
std::size_t ReceiveFifo(ftdi_chip_type type) {
  if (type == TYPE_232H) return 1024;
  if (type == TYPE_2232H) return 4096;
  return 0;
}

std::string Hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFF);
  return text;
}

// One way of opening the adapter described, and how it is shown.
struct OpenAttempt {
  int product;
  std::string shown;
};

// One description may stand for several: s:SERIAL and the first adapter
// try the FT232H's product ID, then the FT2232H's.
std::vector<OpenAttempt> OpenAttempts(const FtdiDescription& d) {
  using Form = FtdiDescription::Form;
  if (d.form == Form::Ids) {
    return {{d.product, "i:" + Hex4(d.vendor) + ":" + Hex4(d.product) +
                            (d.index ? ":" + std::to_string(d.index) : "")}};
  }
  if (d.form == Form::BusDevice)
    return {{0, "d:" + std::to_string(d.bus) + "/" + std::to_string(d.device)}};
  if (d.vendor || d.product)
    return {{d.product, "s:" + Hex4(d.vendor) + ":" + Hex4(d.product) + ":" + d.serial}};
  std::vector<OpenAttempt> attempts;
  for (const int product : {kFt232hProduct, kFt2232hProduct}) {
    const std::string ids = Hex4(kFtdiVendor) + ":" + Hex4(product);
    attempts.push_back({product, d.form == Form::First ? "i:" + ids : "s:" + ids + ":" + d.serial});
  }
  return attempts;
}

// libftdi's reason for the last failure, and its code.
// libftdi's text and its negative code; a count of bytes (a short write)
// is no code and is not shown as one.
std::string Reason(const FtdiSystem& ftdi, int code) {
  const std::string text = ftdi.Error();
  const std::string reason = text.empty() ? std::string("libftdi gave no reason") : text;
  return code < 0 ? reason + ", code " + std::to_string(code) : reason;
}

// Consecutive reads that brought nothing, each a latency period of the
// chip, after which it is taken to have stopped.
constexpr int kEmptyReads = 250;

}  // namespace

std::string FtdiOpenMessage(const FtdiDescription& description, int code,
                            const std::string& detail) {
  const std::string which = description.form == FtdiDescription::Form::First
                                ? std::string("an FT232H or FT2232H adapter") +
                                      (description.channel == 'B' ? ", channel B," : "")
                                : "FTDI adapter " + description.text;
  std::string message = "Cannot open " + which + " (" + detail + "). ";
  if (code == -3) {
    message +=
        "No such adapter is plugged in: check the cable and lsusb; name another with "
        "--ftdi=i:VID:PID or "
        "--ftdi=s:SERIAL.";
  } else if (code == -4 || code == -8) {
    // libusb_open refused (-4), or claiming the interface was not permitted (-8).
    message +=
        "Your user may not open it: the udev rule 60-qv4183-ftdi.rules gives the plugdev group the "
        "FT232H and FT2232H (the package installs it in /usr/lib/udev/rules.d; from the sources: "
        "sudo cp "
        "dist/60-qv4183-ftdi.rules /etc/udev/rules.d/). Join the group (sudo usermod -aG plugdev "
        "$USER, "
        "then log in again), run sudo udevadm control --reload and plug the adapter in again.";
  } else if (code == -5) {
    message +=
        "The kernel's serial driver holds it: detach it (sudo modprobe -r ftdi_sio, or unbind the "
        "interface under /sys/bus/usb/drivers/ftdi_sio).";
    if (description.channel == 'B')
      message += " Or the adapter has no channel B: an FT232H has channel A only.";
  } else if (code == -11) {
    message += std::string("The description is not one libftdi reads: ") + kFtdiForms + ".";
  } else {
    message += "Check the adapter and its cable.";
  }
  return message;
}

std::unique_ptr<FtdiBackend> FtdiBackend::Open(std::uint16_t base, const std::string& text,
                                               const FtdiPins& pins, double ns_per_pass,
                                               const FtdiFactory& factory,
                                               unsigned char latency_ms) {
  const FtdiDescription::Parsed parsed = FtdiDescription::Parse(text);
  if (parsed.Failed()) throw PortError(parsed.message + ".", 0);
  const FtdiDescription* d = &parsed.description;
  std::unique_ptr<FtdiSystem> ftdi = factory();
  if (!ftdi) throw PortError("Cannot start libftdi (out of memory, or libusb cannot start).", 0);
  if (const int r = ftdi->SetInterface(d->channel == 'B' ? INTERFACE_B : INTERFACE_A); r < 0) {
    throw PortError("Cannot choose channel " + std::string(1, d->channel) + " of FTDI adapter " +
                        text + " (" + Reason(*ftdi, r) + ").",
                    0);
  }

  const std::vector<OpenAttempt> attempts = OpenAttempts(*d);
  const int vendor = d->vendor ? d->vendor : kFtdiVendor;
  const char* serial = d->form == FtdiDescription::Form::Serial ? d->serial.c_str() : nullptr;
  int code = -3;
  std::string used;
  for (const auto& attempt : attempts) {
    code = d->form == FtdiDescription::Form::BusDevice
               ? ftdi->OpenBusAddress(static_cast<std::uint8_t>(d->bus),
                                      static_cast<std::uint8_t>(d->device))
               : ftdi->OpenDescIndex(vendor, attempt.product, serial, d->index);
    used = attempt.shown;
    if (code != -3) break;
  }
  if (code < 0) throw PortError(FtdiOpenMessage(*d, code, Reason(*ftdi, code)), 0);

  const ftdi_chip_type type = ftdi->ChipType();
  const std::size_t fifo = ReceiveFifo(type);
  if (!fifo) {
    throw PortError("FTDI adapter " + used + " is an " + ChipName(type) +
                        ", not an FT232H or FT2232H: its bit-bang clock and FIFOs are not the ones "
                        "this program "
                        "drives the lines with. Use an FT232H or FT2232H adapter.",
                    0);
  }
  if (d->channel == 'B' && type == TYPE_232H) {
    throw PortError(
        "FTDI adapter " + used + " is an FT232H, which has channel A only: leave out :B.", 0);
  }
  auto step = [&](int result, const char* what) {
    if (result < 0) {
      throw PortError("Cannot " + std::string(what) + " of FTDI adapter " + used + " (" +
                          Reason(*ftdi, result) + ").",
                      0);
    }
  };
  step(ftdi->Purge(), "empty the FIFOs");
  step(ftdi->SetLatencyTimer(latency_ms), "set the latency timer");
  step(ftdi->SetBitmode(pins.OutputMask(), BITMODE_SYNCBB), "choose synchronous bit-bang mode");
  step(ftdi->SetBaudrate(kBaudrate), "set the bit-bang rate");
  // Transfers of one packet each: a read returns as soon as a packet of
  // samples is full, and waits for the latency timer only for a short one.
  const int packet = ftdi->MaxPacketSize();
  step(ftdi->SetReadChunkSize(static_cast<unsigned>(packet > 0 ? packet : 512)),
       "set the read transfer size");

  std::string description = ChipName(type) + " " + used;
  if (type == TYPE_2232H) description += ", channel " + std::string(1, d->channel);
  auto backend = std::unique_ptr<FtdiBackend>(
      new FtdiBackend(base, std::move(description), pins, ns_per_pass, fifo, std::move(ftdi)));
  // The lines start at rest, where every transaction expects to find them;
  // the chip's answer shows that it clocks.
  backend->Queue(backend->Levels(), 1);
  backend->Drain();
  if (backend->fault_.Failed()) throw PortError(backend->fault_.message, 0);
  return backend;
}

FtdiBackend::FtdiBackend(std::uint16_t base, std::string description, FtdiPins pins,
                         double ns_per_pass, std::size_t fifo, std::unique_ptr<FtdiSystem> ftdi)
    : base_(base),
      description_(std::move(description)),
      pins_(pins),
      ns_per_pass_(ns_per_pass),
      fifo_(fifo),
      chunk_(fifo / 2),
      ftdi_(std::move(ftdi)),
      control_(static_cast<std::uint16_t>(lpt::kIdle)) {}

FtdiBackend::~FtdiBackend() {
  Drain();
}

// The connector levels of the control value, on the adapter's pins.
std::uint8_t FtdiBackend::Levels() const {
  const auto levels = lpt::LevelsOf(control_);
  return static_cast<std::uint8_t>((levels.sclk ? 1 << pins_.sclk : 0) |
                                   (levels.mosi ? 1 << pins_.mosi : 0) |
                                   (levels.cs ? 1 << pins_.cs : 0));
}

void FtdiBackend::Write(std::uint16_t port, std::uint16_t value) {
  if (port != base_ + lpt::kControlOffset) return;
  control_ = value;
  Queue(Levels(), 1);
}

void FtdiBackend::DelayNotice(std::int16_t count) {
  if (count <= 0) return;
  // The levels are held for at least the delay's time.
  Queue(Levels(), static_cast<std::size_t>(std::ceil(count * ns_per_pass_ / kByteNs)));
}

std::size_t FtdiBackend::AskSample() {
  // The sample comes with a byte of the levels as they are: the chip takes
  // it before that byte, with the levels before it held a byte period.
  Queue(Levels(), 1);
  last_asked_ = sent_ + static_cast<std::int64_t>(queue_.size()) - 1;
  answers_.push_back({last_asked_, lpt::kStatusFloating});
  return answers_.size() - 1;
}

void FtdiBackend::ReadLater(std::uint16_t port) {
  if (port != base_ + lpt::kStatusOffset) {
    answers_.push_back({-1, lpt::kStatusFloating});
    return;
  }
  AskSample();
}

std::vector<std::uint16_t> FtdiBackend::Collect() {
  if (last_asked_ >= received_ && !fault_.Failed()) {
    SendAll();
    ReadUntil(last_asked_ + 1);
    ++round_trips_;
  }
  std::vector<std::uint16_t> statuses;
  statuses.reserve(answers_.size());
  // After a fault the samples that never came read as floating lines.
  for (const auto& a : answers_) statuses.push_back(a.byte < 0 ? a.status : lpt::kStatusFloating);
  answers_.clear();
  waiting_ = 0;
  return statuses;
}

std::uint16_t FtdiBackend::Read(std::uint16_t port) {
  if (port != base_ + lpt::kStatusOffset) return lpt::kStatusFloating;
  const std::size_t mine = AskSample();
  if (!fault_.Failed()) {
    SendAll();
    ReadUntil(last_asked_ + 1);
    ++round_trips_;
  }
  const Answer answer = answers_[mine];
  answers_.pop_back();  // the samples asked for before it stay for Collect
  waiting_ = std::min(waiting_, answers_.size());
  return answer.byte < 0 ? answer.status : lpt::kStatusFloating;
}

void FtdiBackend::Flush() {
  SendAll();
}

void FtdiBackend::Drain() {
  SendAll();
  ReadUntil(sent_);
}

void FtdiBackend::Queue(std::uint8_t levels, std::size_t count) {
  if (fault_.Failed()) return;
  queue_.insert(queue_.end(), count, levels);
  while (!fault_.Failed() && queue_.size() >= chunk_) Send(chunk_);
}

void FtdiBackend::SendAll() {
  while (!fault_.Failed() && !queue_.empty()) Send(std::min(chunk_, queue_.size()));
}

void FtdiBackend::Send(std::size_t count) {
  const auto n = static_cast<std::int64_t>(count);
  // Room in the receive FIFO for every sample of this chunk.
  if (sent_ - received_ + n > static_cast<std::int64_t>(fifo_))
    ReadUntil(sent_ + n - static_cast<std::int64_t>(fifo_));
  if (fault_.Failed()) return;
  const int written = ftdi_->WriteData(queue_.data(), static_cast<int>(count));
  if (written != static_cast<int>(count)) {
    Failed(written < 0 ? std::string("sending the levels")
                       : "sending the levels (" + std::to_string(written) + " of " +
                             std::to_string(count) + " bytes went)",
           written);
    return;
  }
  queue_.erase(queue_.begin(), queue_.begin() + n);
  sent_ += n;
}

void FtdiBackend::ReadUntil(std::int64_t count) {
  unsigned char samples[4096];
  for (int empty = 0; !fault_.Failed() && received_ < count;) {
    const int want = static_cast<int>(std::min<std::int64_t>(count - received_, sizeof samples));
    const int got = ftdi_->ReadData(samples, want);
    if (got < 0) {
      Failed("reading the samples", got);
      return;
    }
    if (got == 0) {
      // Each empty read is a latency period in which the chip sent nothing.
      if (++empty >= kEmptyReads) {
        fault_.message = "FTDI adapter " + description_ + ": the chip stopped returning samples (" +
                         std::to_string(count - received_) +
                         " missing); check the adapter and its cable.";
        queue_.clear();
      }
      continue;
    }
    empty = 0;
    for (int i = 0; i < std::min(got, want); ++i) Sampled(samples[i]);
  }
}

void FtdiBackend::Sampled(std::uint8_t sample) {
  const std::int64_t byte = received_++;
  while (waiting_ < answers_.size()) {
    Answer& a = answers_[waiting_];
    if (a.byte >= 0 && a.byte != byte) break;
    if (a.byte == byte) a = {-1, lpt::StatusWithMiso(sample & 1 << pins_.miso)};
    ++waiting_;
  }
}

void FtdiBackend::Failed(const std::string& what, int code) {
  if (fault_.Failed()) return;
  fault_.message = "FTDI adapter " + description_ + ": " + what + " failed (" +
                   Reason(*ftdi_, code) + "); the adapter may have been unplugged.";
  queue_.clear();
}

}  // namespace qv
