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

void OperationCapture::Record(const PortOp& op) {
  if (into_) Line(FormatPortOp(op));
}

}  // namespace qv::server
