#include "taps/trace_backend.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "device/output_path.h"
#include "device/transaction_text.h"
#include "link/lpt_lines.h"

namespace qv {

TraceBackend::TraceBackend(const std::string& path, PortBackend* inner,
                           const std::vector<std::string>& notes, bool annotate)
    : Tap(inner), path_(path), file_(nullptr) {
  if (annotate)
    decoder_.emplace([this](const SpiTransaction& t) { note_ = DescribeTransaction(t, true); });
  const OutputStream opened = OpenOutputStream(path);
  if (!opened.file)
    throw FailureError(
        {"cannot create trace file " + path + ": " + opened.message, opened.error_number});
  file_ = opened.file;
  Line("# port trace: out PORT VALUE, in PORT VALUE, delay COUNT");
  for (const auto& note : notes) Line("# " + note);
  FlushFile();
}

TraceBackend::~TraceBackend() {
  Close();
}

Failure TraceBackend::Close() {
  if (!file_) return fault_;
  FlushFile();
  if (std::fclose(file_) != 0 && !fault_.Failed()) {
    fault_ = WriteFailure("closing trace file " + path_);
  }
  file_ = nullptr;
  return fault_;
}

void TraceBackend::Record(const PortOp& op) {
  // A transaction or reset pulse ends with the rest value and its delays
  // (ten of them after a reset): its comment goes in before the next port
  // access, or when the action ends.
  if (op.kind != PortOp::Kind::Delay) Note();
  Line(FormatPortOp(op));
  if (op.kind == PortOp::Kind::Out) {
    // Writing the rest value closes a transaction or a reset pulse; the delay
    // that follows it is the last line of that transaction.
    end_of_transaction_ = op.value == lpt::kIdle;
  } else if (op.kind == PortOp::Kind::Delay && end_of_transaction_) {
    // Every delay after the rest value is flushed: a transaction ends with
    // one, the reset pulse with ten.
    FlushFile();
  }
  if (decoder_) decoder_->Feed(op);
}

void TraceBackend::EndAction() {
  Note();
  FlushFile();
}

void TraceBackend::Note() {
  if (note_.empty()) return;
  Comment(note_);
  note_.clear();
}

void TraceBackend::Comment(const std::string& text) {
  Line("# " + text);
  FlushFile();
}

Failure TraceBackend::Fault() const {
  if (fault_.Failed()) return fault_;
  return Tap::Fault();
}

void TraceBackend::Line(const std::string& text) {
  if (!file_) return;
  if (std::fputs(text.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) {
    if (!fault_.Failed()) fault_ = WriteFailure("writing trace file " + path_);
  }
}

void TraceBackend::FlushFile() {
  if (file_ && std::fflush(file_) != 0 && !fault_.Failed()) {
    fault_ = WriteFailure("writing trace file " + path_);
  }
}

}  // namespace qv
