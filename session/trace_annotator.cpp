#include "session/trace_annotator.h"

#include "device/transaction_text.h"
#include "link/lpt_lines.h"

namespace qv {

TraceAnnotator::TraceAnnotator(TraceBackend& trace)
    : PortBackendWrapper(&trace), trace_(trace), decoder_([this](const SpiTransaction& t) {
        pending_ = DescribeTransaction(t);
      }) {}

void TraceAnnotator::Write(std::uint16_t port, std::uint16_t value) {
  PortBackendWrapper::Write(port, value);
  decoder_.Feed({PortOp::Kind::Out, port, value});
  at_rest_ = value == lpt::kIdle;
}

std::uint16_t TraceAnnotator::Read(std::uint16_t port) {
  const auto value = PortBackendWrapper::Read(port);
  decoder_.Feed({PortOp::Kind::In, port, value});
  return value;
}

void TraceAnnotator::DelayNotice(std::int16_t count) {
  PortBackendWrapper::DelayNotice(count);
  // A transaction or reset pulse ends with the rest value and its delay;
  // only then is its last line in the trace.
  if (at_rest_ && !pending_.empty()) {
    trace_.Comment(pending_);
    pending_.clear();
  }
}

}  // namespace qv
