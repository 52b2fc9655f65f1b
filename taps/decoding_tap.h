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

  void Write(std::uint16_t port, std::uint16_t value) override {
    Tap::Write(port, value);
    decoder_.Feed({PortOp::Kind::Out, port, value});
  }
  std::uint16_t Read(std::uint16_t port) override {
    const auto value = Tap::Read(port);
    decoder_.Feed({PortOp::Kind::In, port, value});
    return value;
  }

 private:
  SpiDecoder decoder_;
};

}  // namespace qv
