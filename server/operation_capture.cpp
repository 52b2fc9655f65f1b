#include "server/operation_capture.h"

#include "link/port_op.h"

namespace qv::server {

void OperationCapture::Line(const std::string& line) {
  if (!into_) return;
  const std::size_t size = line.size() + 1;
  if (into_->text.size() + size > client_limit_ || total_ + size > total_limit_) {
    into_->overflow = true;
    return;
  }
  if (into_->total != &total_) {
    into_->Clear();
    into_->total = &total_;
  }
  into_->text += line;
  into_->text += '\n';
  total_ += size;
}

void OperationCapture::Record(const PortOp& op) {
  if (into_) Line(FormatPortOp(op));
}

}  // namespace qv::server
