#pragma once
// Adds a comment after each transaction in the trace, decoded with the
// shared decoder and the register table: "# W 0x00 RegSetup 20 00100000
// SWRESET=1". Sits in front of the trace so the comment follows the
// transaction's last line.

#include <string>

#include "taps/decoding_tap.h"
#include "taps/trace_backend.h"

namespace qv {

class TraceAnnotator : public DecodingTap {
 public:
  explicit TraceAnnotator(TraceBackend& trace);
  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;
  void EndAction() override { Note(); }

 private:
  // Writes the comment of the transaction that ended, after its last delay.
  void Note();

  TraceBackend& trace_;
  std::string pending_;
};

}  // namespace qv
