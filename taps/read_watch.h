#pragma once
// Notes whether every byte an action read was 0xFF: what an empty port, an
// unpowered board or a pulled cable gives, since nothing drives the data
// line and the port reads it as 1.

#include "taps/decoding_tap.h"

namespace qv {

class ReadWatch : public DecodingTap {
 public:
  ReadWatch()
      : DecodingTap([this](const SpiTransaction& t) {
          if (t.kind != SpiTransaction::Kind::Read) return;
          for (const auto byte : t.bytes) {
            ++bytes_;
            if (byte != 0xFF) all_ones_ = false;
          }
        }) {}
  void BeginAction(const std::string&) override {
    bytes_ = 0;
    all_ones_ = true;
  }
  // The action read something, and all of it as 1s.
  bool AllOnes() const { return bytes_ > 0 && all_ones_; }

 private:
  long bytes_ = 0;
  bool all_ones_ = true;
};

}  // namespace qv
