#include "server/operation_capture.h"

#include "link/port_op.h"

namespace qv::server {

void OperationCapture::Line(const std::string& line) {
  if (!text_) return;
  if (text_->size() + line.size() + 1 > kCaptureLimit) {
    overflow_ = true;
    return;
  }
  *text_ += line;
  *text_ += '\n';
}

void OperationCapture::Write(std::uint16_t port, std::uint16_t value) {
  if (text_) Line(FormatPortOp({PortOp::Kind::Out, port, value}));
  Tap::Write(port, value);
}

std::uint16_t OperationCapture::Read(std::uint16_t port) {
  const std::uint16_t value = Tap::Read(port);
  if (text_) Line(FormatPortOp({PortOp::Kind::In, port, value}));
  return value;
}

void OperationCapture::DelayNotice(std::int16_t count) {
  if (text_) Line(FormatPortOp({PortOp::Kind::Delay, 0, count}));
  Tap::DelayNotice(count);
}

}  // namespace qv::server
