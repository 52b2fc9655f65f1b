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

VcdBackend::VcdBackend(const std::string& path, PortBackend* inner, double ns_per_pass)
    : Tap(inner), path_(path), file_(std::fopen(path.c_str(), "w")), ps_per_pass_(ns_per_pass * 1000) {
  if (!file_) {
    throw std::runtime_error("cannot create waveform file " + path + ": " + std::strerror(errno));
  }
  char time_note[160];
  if (ps_per_pass_ > 0) {
    std::snprintf(time_note, sizeof time_note,
                  "$comment real time: one delay pass measured at %.3f ns when the program started $end\n"
                  "$timescale 1 ps $end\n",
                  ns_per_pass);
  } else {
    std::snprintf(time_note, sizeof time_note,
                  "$comment one time unit is one delay pass $end\n$timescale 1 ns $end\n");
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

VcdBackend::~VcdBackend() { Close(); }

std::string VcdBackend::Close() {
  if (!file_) return fault_;
  // A trailing timestamp, so the last change has a length a viewer can show.
  std::fprintf(file_, "#%" PRIu64 "\n", (now_ > last_stamp_ ? now_ : last_stamp_) + 1);
  if ((std::fflush(file_) != 0 || std::ferror(file_)) && fault_.empty()) {
    fault_ = "writing waveform file " + path_ + " failed: " + std::strerror(errno);
  }
  if (std::fclose(file_) != 0 && fault_.empty()) {
    fault_ = "closing waveform file " + path_ + " failed: " + std::strerror(errno);
  }
  file_ = nullptr;
  return fault_;
}

std::uint64_t VcdBackend::Units(std::int16_t passes) const {
  if (ps_per_pass_ <= 0) return static_cast<std::uint64_t>(passes);
  return static_cast<std::uint64_t>(passes * ps_per_pass_ + 0.5);
}

void VcdBackend::NextAccessTime() {
  if (any_access_ && now_ <= last_access_) now_ = last_access_ + 1;
  last_access_ = now_;
  any_access_ = true;
}

void VcdBackend::Emit(const Lines& next) {
  if (!file_) return;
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
      Emit({lines_.cs, lines_.sclk, lines_.mosi, lpt::MisoLevel(static_cast<std::uint16_t>(op.value))});
      break;
    case PortOp::Kind::Delay:
      if (op.value > 0) now_ += Units(static_cast<std::int16_t>(op.value));
      break;
  }
}

std::string VcdBackend::Fault() const {
  if (!fault_.empty()) return fault_;
  return Tap::Fault();
}

}  // namespace qv
