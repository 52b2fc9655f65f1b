#pragma once
// A tap that decodes the operations passing through it into SPI
// transactions with the shared decoder; the SPI log and the trace's
// comments are both fed from one of these.

#include "link/spi_decoder.h"
#include "taps/tap.h"

namespace qv {

class DecodingTap : public Tap {
 public:
  explicit DecodingTap(SpiDecoder::Sink sink, PortBackend* inner = nullptr)
      : Tap(inner), decoder_(std::move(sink)) {}

 protected:
  void Record(const PortOp& op) override { decoder_.Feed(op); }

 private:
  SpiDecoder decoder_;
};

}  // namespace qv
