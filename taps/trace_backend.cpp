#include "taps/trace_backend.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "device/output_path.h"
#include "link/lpt_lines.h"

namespace qv {

TraceBackend::TraceBackend(const std::string& path, PortBackend* inner,
                           const std::vector<std::string>& notes)
    : Tap(inner), path_(path), file_(nullptr) {
  std::string error;
  file_ = OpenOutputStream(path, error);
  if (!file_) throw std::runtime_error("cannot create trace file " + path + ": " + error);
  Line("# port trace: out PORT VALUE, in PORT VALUE, delay COUNT");
  for (const auto& note : notes) Line("# " + note);
  FlushFile();
}

TraceBackend::~TraceBackend() { Close(); }

std::string TraceBackend::Close() {
  if (!file_) return fault_;
  FlushFile();
  if (std::fclose(file_) != 0 && fault_.empty()) {
    fault_ = "closing trace file " + path_ + " failed: " + WriteErrorText(errno);
  }
  file_ = nullptr;
  return fault_;
}

void TraceBackend::Write(std::uint16_t port, std::uint16_t value) {
  Tap::Write(port, value);
  Line(FormatPortOp({PortOp::Kind::Out, port, value}));
  // Writing the rest value closes a transaction or a reset pulse; the delay
  // that follows it is the last line of that transaction.
  end_of_transaction_ = value == lpt::kIdle;
}

std::uint16_t TraceBackend::Read(std::uint16_t port) {
  const auto value = Tap::Read(port);
  Line(FormatPortOp({PortOp::Kind::In, port, value}));
  return value;
}

void TraceBackend::DelayNotice(std::int16_t count) {
  Tap::DelayNotice(count);
  Line(FormatPortOp({PortOp::Kind::Delay, 0, count}));
  // Every delay after the rest value is flushed: a transaction ends with
  // one, the reset pulse with ten.
  if (end_of_transaction_) FlushFile();
}

void TraceBackend::Comment(const std::string& text) {
  Line("# " + text);
  FlushFile();
}

std::string TraceBackend::Fault() const {
  if (!fault_.empty()) return fault_;
  return Tap::Fault();
}

void TraceBackend::Line(const std::string& text) {
  if (!file_) return;
  if (std::fputs(text.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) {
    if (fault_.empty()) fault_ = "writing trace file " + path_ + " failed: " + WriteErrorText(errno);
  }
}

void TraceBackend::FlushFile() {
  if (file_ && std::fflush(file_) != 0 && fault_.empty()) {
    fault_ = "writing trace file " + path_ + " failed: " + WriteErrorText(errno);
  }
}

}  // namespace qv
