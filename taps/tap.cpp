#include "taps/tap.h"

namespace qv {
namespace {

// The value of a read still to be collected; a port gives 0..0xFFFF.
constexpr std::int32_t kNotYet = -1;
// What a tap with nothing behind it reads.
constexpr std::uint16_t kNothing = 0xFF;

}  // namespace

void Tap::Write(std::uint16_t port, std::uint16_t value) {
  if (inner_) inner_->Write(port, value);
  Pass({PortOp::Kind::Out, port, value});
}

std::uint16_t Tap::Read(std::uint16_t port) {
  const std::uint16_t value = inner_ ? inner_->Read(port) : kNothing;
  Pass({PortOp::Kind::In, port, value});
  return value;
}

void Tap::DelayNotice(std::int16_t count) {
  if (inner_) inner_->DelayNotice(count);
  Pass({PortOp::Kind::Delay, 0, count});
}

void Tap::ReadLater(std::uint16_t port) {
  if (inner_) inner_->ReadLater(port);
  held_.push_back({PortOp::Kind::In, port, kNotYet});
}

std::vector<std::uint16_t> Tap::Collect() {
  std::vector<std::uint16_t> values;
  if (inner_) values = inner_->Collect();
  std::size_t next = 0;
  for (auto& op : held_) {
    if (op.kind != PortOp::Kind::In || op.value != kNotYet) continue;
    if (next == values.size()) values.push_back(kNothing);  // a backend that answered fewer
    op.value = values[next++];
  }
  std::vector<PortOp> held;
  held.swap(held_);
  for (const auto& op : held) Record(op);
  return values;
}

void Tap::Pass(const PortOp& op) {
  if (held_.empty()) {
    Record(op);
  } else {
    held_.push_back(op);
  }
}

}  // namespace qv
