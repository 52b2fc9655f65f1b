#include "taps/trace_annotator.h"

#include "device/transaction_text.h"

namespace qv {

TraceAnnotator::TraceAnnotator(TraceBackend& trace)
    : DecodingTap([this](const SpiTransaction& t) { pending_ = DescribeTransaction(t, true); }, &trace),
      trace_(trace) {}

// A transaction or reset pulse ends with the rest value and its delays
// (ten of them after a reset): its comment goes in before the next
// operation, or when the action ends.
void TraceAnnotator::Write(std::uint16_t port, std::uint16_t value) {
  Note();
  DecodingTap::Write(port, value);
}

std::uint16_t TraceAnnotator::Read(std::uint16_t port) {
  Note();
  return DecodingTap::Read(port);
}

void TraceAnnotator::Note() {
  if (pending_.empty()) return;
  trace_.Comment(pending_);
  pending_.clear();
}

}  // namespace qv
