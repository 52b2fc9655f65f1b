#pragma once
// Writes a VCD waveform of the four connector lines (cs active low, sclk,
// mosi, miso) and passes every operation on. Time is counted in delay
// passes: with a measured pass time it is real time; without one, one pass
// is written as one nanosecond, so the file depends only on what was sent.
// The timescale is the largest power of ten no longer than a tenth of the
// session's delay (1 ps at the finest), and each time is rounded to it: a
// viewer makes one sample per unit, so a waveform of a long action stays a
// few samples per delay instead of one per picosecond, and the edges keep
// their real places to a twentieth of a delay. The header says so. Every
// port access gets a timestamp of its own. miso shows what each status
// read saw.

#include <cstdint>
#include <cstdio>
#include <string>

#include "taps/tap.h"

namespace qv {

class VcdBackend : public Tap {
 public:
  // Throws FailureError naming the file, with the errno, when it cannot be
  // created.
  // `ns_per_pass`: the measured length of one delay pass (0: count passes).
  // `delay`: the delay count the actions pass, which sets the timescale
  // (0: the finest, one unit a picosecond or a pass).
  VcdBackend(const std::string& path, PortBackend* inner, double ns_per_pass = 0,
             std::int16_t delay = 0);
  ~VcdBackend() override;
  VcdBackend(const VcdBackend&) = delete;
  VcdBackend& operator=(const VcdBackend&) = delete;

  Failure Fault() const override;
  Failure Close() override;

 protected:
  void Record(const PortOp& op) override;

 private:
  struct Lines {
    bool cs, sclk, mosi, miso;
  };
  void NextAccessTime();
  void Emit(const Lines& next);

  std::string path_;
  std::FILE* file_;
  std::uint64_t Units(std::int16_t passes) const;
  std::uint64_t Stamp(std::uint64_t units) const { return (units + unit_ / 2) / unit_; }

  double ps_per_pass_;       // 0: one unit per pass
  std::uint64_t unit_ = 1;   // the timescale, in picoseconds or passes
  std::uint64_t now_ = 0;    // in picoseconds or passes
  std::uint64_t stamp_ = 0;  // the timestamp of the access being written
  std::uint64_t last_access_ = 0;
  bool any_access_ = false;
  std::uint64_t last_stamp_ = 0;
  Lines lines_{true, false, false, true};  // at rest: deselected, clock low, '0', floating input
  Failure fault_;
};

}  // namespace qv
