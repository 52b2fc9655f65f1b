#include "server/operation_capture.h"

#include "link/port_op.h"

namespace qv::server {

void OperationCapture::Line(const std::string& line) {
  if (!into_) return;
  if (into_->text.size() + line.size() + 1 > kCaptureLimit) {
    into_->overflow = true;
    return;
  }
  into_->text += line;
  into_->text += '\n';
}

void OperationCapture::Write(std::uint16_t port, std::uint16_t value) {
  if (into_) Line(FormatPortOp({PortOp::Kind::Out, port, value}));
  Tap::Write(port, value);
}

std::uint16_t OperationCapture::Read(std::uint16_t port) {
  const std::uint16_t value = Tap::Read(port);
  if (into_) Line(FormatPortOp({PortOp::Kind::In, port, value}));
  return value;
}

void OperationCapture::DelayNotice(std::int16_t count) {
  if (into_) Line(FormatPortOp({PortOp::Kind::Delay, 0, count}));
  Tap::DelayNotice(count);
}

}  // namespace qv::server
