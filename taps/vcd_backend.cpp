#include "taps/vcd_backend.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include "link/lpt_lines.h"

namespace qv {
namespace {

constexpr char kCs = '!', kSclk = '"', kMosi = '#', kMiso = '$';

}  // namespace

VcdBackend::VcdBackend(const std::string& path, PortBackend* inner)
    : Tap(inner), path_(path), file_(std::fopen(path.c_str(), "w")) {
  if (!file_) {
    throw std::runtime_error("cannot create waveform file " + path + ": " + std::strerror(errno));
  }
  std::fprintf(file_,
               "$version qv4183 parallel-port SPI $end\n"
               "$comment one time unit is one delay pass $end\n"
               "$timescale 1 ns $end\n"
               "$scope module lpt $end\n"
               "$var wire 1 %c cs $end\n"
               "$var wire 1 %c sclk $end\n"
               "$var wire 1 %c mosi $end\n"
               "$var wire 1 %c miso $end\n"
               "$upscope $end\n"
               "$enddefinitions $end\n"
               "#0\n$dumpvars\n1%c\n0%c\n0%c\n1%c\n$end\n",
               kCs, kSclk, kMosi, kMiso, kCs, kSclk, kMosi, kMiso);
}

VcdBackend::~VcdBackend() {
  // A trailing timestamp, so the last change has a length a viewer can show.
  std::fprintf(file_, "#%" PRIu64 "\n", (now_ > last_stamp_ ? now_ : last_stamp_) + 1);
  std::fclose(file_);
}

void VcdBackend::NextAccessTime() {
  if (any_access_ && now_ <= last_access_) now_ = last_access_ + 1;
  last_access_ = now_;
  any_access_ = true;
}

void VcdBackend::Emit(const Lines& next) {
  if (next.cs == lines_.cs && next.sclk == lines_.sclk && next.mosi == lines_.mosi &&
      next.miso == lines_.miso) {
    return;
  }
  std::fprintf(file_, "#%" PRIu64 "\n", now_);
  last_stamp_ = now_;
  if (next.cs != lines_.cs) std::fprintf(file_, "%d%c\n", next.cs, kCs);
  if (next.sclk != lines_.sclk) std::fprintf(file_, "%d%c\n", next.sclk, kSclk);
  if (next.mosi != lines_.mosi) std::fprintf(file_, "%d%c\n", next.mosi, kMosi);
  if (next.miso != lines_.miso) std::fprintf(file_, "%d%c\n", next.miso, kMiso);
  if (std::ferror(file_) && fault_.empty()) {
    fault_ = "writing waveform file " + path_ + " failed: " + std::strerror(errno);
  }
  lines_ = next;
}

void VcdBackend::Write(std::uint16_t port, std::uint16_t value) {
  Tap::Write(port, value);
  NextAccessTime();
  const auto pins = lpt::LevelsOf(value);
  Emit({pins.cs, pins.sclk, pins.mosi, lines_.miso});
}

std::uint16_t VcdBackend::Read(std::uint16_t port) {
  const auto value = Tap::Read(port);
  NextAccessTime();
  Emit({lines_.cs, lines_.sclk, lines_.mosi, lpt::MisoLevel(value)});
  return value;
}

void VcdBackend::DelayNotice(std::int16_t count) {
  Tap::DelayNotice(count);
  if (count > 0) now_ += static_cast<std::uint64_t>(count);
}

std::string VcdBackend::Fault() const {
  if (!fault_.empty()) return fault_;
  return Tap::Fault();
}

}  // namespace qv
