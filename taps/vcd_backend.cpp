#include "taps/vcd_backend.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "device/output_path.h"
#include "link/lpt_lines.h"

namespace qv {
namespace {

constexpr char kCs = '!', kSclk = '"', kMosi = '#', kMiso = '$';

// "10 ns" for a power of ten of picoseconds (or of nanoseconds).
std::string Timescale(std::uint64_t unit, bool nanoseconds) {
  static constexpr const char* kNames[] = {"ps", "ns", "us", "ms", "s"};
  std::size_t name = nanoseconds ? 1 : 0;
  while (unit >= 1000 && name + 1 < std::size(kNames)) {
    unit /= 1000;
    ++name;
  }
  return std::to_string(unit) + " " + kNames[name];
}

}  // namespace

VcdBackend::VcdBackend(const std::string& path, PortBackend* inner, double ns_per_pass,
                       std::int16_t delay)
    : Tap(inner), path_(path), file_(nullptr), ps_per_pass_(ns_per_pass * 1000) {
  const OutputStream opened = OpenOutputStream(path);
  if (!opened.file)
    throw FailureError(
        {"cannot create waveform file " + path + ": " + opened.message, opened.error_number});
  file_ = opened.file;
  const std::uint64_t delay_units = delay > 0 ? Units(delay) : 0;
  while (unit_ * 10 * 10 <= delay_units) unit_ *= 10;
  char time_note[320];
  if (ps_per_pass_ > 0) {
    std::snprintf(time_note, sizeof time_note,
                  "$comment real time: one delay pass measured at %.3f ns when the program "
                  "started; each time is "
                  "rounded to %s, a tenth of a delay of %d passes (%.3f us) or less $end\n"
                  "$timescale %s $end\n",
                  ns_per_pass, Timescale(unit_, false).c_str(), delay,
                  static_cast<double>(delay_units) / 1e6, Timescale(unit_, false).c_str());
  } else {
    std::snprintf(time_note, sizeof time_note,
                  "$comment the time counts delay passes, one pass written as 1 ns; each time is "
                  "rounded to %s $end\n"
                  "$timescale %s $end\n",
                  Timescale(unit_, true).c_str(), Timescale(unit_, true).c_str());
  }
  std::fprintf(file_,
               "$version qv4183 parallel-port SPI $end\n"
               "%s"
               "$scope module lpt $end\n"
               "$var wire 1 %c cs $end\n"
               "$var wire 1 %c sclk $end\n"
               "$var wire 1 %c mosi $end\n"
               "$var wire 1 %c miso $end\n"
               "$upscope $end\n"
               "$enddefinitions $end\n"
               "#0\n$dumpvars\n1%c\n0%c\n0%c\n1%c\n$end\n",
               time_note, kCs, kSclk, kMosi, kMiso, kCs, kSclk, kMosi, kMiso);
}

VcdBackend::~VcdBackend() {
  Close();
}

Failure VcdBackend::Close() {
  if (!file_) return fault_;
  // A trailing timestamp, so the last change has a length a viewer can show.
  std::fprintf(file_, "#%" PRIu64 "\n", std::max(Stamp(now_), last_stamp_) + 1);
  if ((std::fflush(file_) != 0 || std::ferror(file_)) && !fault_.Failed()) {
    fault_ = WriteFailure("writing waveform file " + path_);
  }
  if (std::fclose(file_) != 0 && !fault_.Failed()) {
    fault_ = WriteFailure("closing waveform file " + path_);
  }
  file_ = nullptr;
  return fault_;
}

std::uint64_t VcdBackend::Units(std::int16_t passes) const {
  if (ps_per_pass_ <= 0) return static_cast<std::uint64_t>(passes);
  return static_cast<std::uint64_t>(passes * ps_per_pass_ + 0.5);
}

void VcdBackend::NextAccessTime() {
  // Rounded, not moved: an access pushed on by one unit does not push the
  // real time of the ones after it.
  stamp_ = Stamp(now_);
  if (any_access_ && stamp_ <= last_access_) stamp_ = last_access_ + 1;
  last_access_ = stamp_;
  any_access_ = true;
}

void VcdBackend::Emit(const Lines& next) {
  if (!file_) return;
  if (next.cs == lines_.cs && next.sclk == lines_.sclk && next.mosi == lines_.mosi &&
      next.miso == lines_.miso) {
    return;
  }
  std::fprintf(file_, "#%" PRIu64 "\n", stamp_);
  last_stamp_ = stamp_;
  if (next.cs != lines_.cs) std::fprintf(file_, "%d%c\n", next.cs, kCs);
  if (next.sclk != lines_.sclk) std::fprintf(file_, "%d%c\n", next.sclk, kSclk);
  if (next.mosi != lines_.mosi) std::fprintf(file_, "%d%c\n", next.mosi, kMosi);
  if (next.miso != lines_.miso) std::fprintf(file_, "%d%c\n", next.miso, kMiso);
  if (std::ferror(file_) && !fault_.Failed()) {
    fault_ = WriteFailure("writing waveform file " + path_);
  }
  lines_ = next;
}

void VcdBackend::Record(const PortOp& op) {
  switch (op.kind) {
    case PortOp::Kind::Out: {
      NextAccessTime();
      const auto pins = lpt::LevelsOf(static_cast<std::uint16_t>(op.value));
      Emit({pins.cs, pins.sclk, pins.mosi, lines_.miso});
      break;
    }
    case PortOp::Kind::In:
      NextAccessTime();
      Emit({lines_.cs, lines_.sclk, lines_.mosi,
            lpt::MisoLevel(static_cast<std::uint16_t>(op.value))});
      break;
    case PortOp::Kind::Delay:
      if (op.value > 0) now_ += Units(static_cast<std::int16_t>(op.value));
      break;
  }
}

Failure VcdBackend::Fault() const {
  if (fault_.Failed()) return fault_;
  return Tap::Fault();
}

}  // namespace qv
