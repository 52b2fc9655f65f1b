#include "taps/trace_annotator.h"

#include "device/transaction_text.h"
#include "link/lpt_lines.h"

namespace qv {

TraceAnnotator::TraceAnnotator(TraceBackend& trace)
    : DecodingTap([this](const SpiTransaction& t) { pending_ = DescribeTransaction(t, true); }, &trace),
      trace_(trace) {}

void TraceAnnotator::Write(std::uint16_t port, std::uint16_t value) {
  DecodingTap::Write(port, value);
  at_rest_ = value == lpt::kIdle;
}

void TraceAnnotator::DelayNotice(std::int16_t count) {
  DecodingTap::DelayNotice(count);
  // A transaction or reset pulse ends with the rest value and its delay;
  // only then is its last line in the trace.
  if (at_rest_ && !pending_.empty()) {
    trace_.Comment(pending_);
    pending_.clear();
  }
}

}  // namespace qv
