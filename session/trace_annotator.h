#pragma once
// Adds a comment after each transaction in the trace, decoded with the
// shared decoder: "# W 0x00 RegSetup 20 00100000". Sits in front of the
// trace so the comment follows the transaction's last line.

#include <string>

#include "link/backend_wrapper.h"
#include "link/spi_decoder.h"
#include "link/trace_backend.h"

namespace qv {

class TraceAnnotator : public PortBackendWrapper {
 public:
  explicit TraceAnnotator(TraceBackend& trace);
  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;
  void DelayNotice(std::int16_t count) override;

 private:
  TraceBackend& trace_;
  SpiDecoder decoder_;
  std::string pending_;
  bool at_rest_ = false;
};

}  // namespace qv
