/*
 * Parses the server's captured port operations and plays them through the local port chain.
 * ParseCapture groups the lines into labelled actions; Play queues the recorded input values and
 * then repeats the operations, with Read handing the values back in order.
 */
#include "remote/replay_backend.h"

#include "remote/remote_error.h"

namespace qv {

std::vector<ReplayedAction> ParseCapture(std::string_view text) {
  std::vector<ReplayedAction> actions;
  constexpr std::string_view kAction = "# action: ";
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // An action line opens a new group, and the operations after it belong to that group until the
    // next such line.
    if (line.rfind(kAction, 0) == 0) {
      actions.push_back({std::string(line.substr(kAction.size())), {}});
      continue;
    }
    std::optional<PortOp> op;
    try {
      op = ParsePortOp(line);
    } catch (const std::invalid_argument& e) {
      throw scpi::ResponseError(std::string("the server's port operations have a bad line: ") +
                                e.what());
    }
    if (!op) continue;
    if (actions.empty())
      throw scpi::ResponseError("the server's port operations begin without an action");
    actions.back().ops.push_back(*op);
  }
  return actions;
}

std::uint16_t ReplayBackend::Read(std::uint16_t) {
  // With no recorded value left, the read gives all ones in the low byte.
  if (reads_.empty()) return 0xFF;
  const std::uint16_t value = reads_.front();
  reads_.pop_front();
  return value;
}

void ReplayBackend::Play(const std::vector<PortOp>& ops) {
  // Values left from an earlier play would shift the reads of this one.
  reads_.clear();
  for (const auto& op : ops) {
    if (op.kind == PortOp::Kind::In) reads_.push_back(static_cast<std::uint16_t>(op.value));
  }
  // The operations go through the current backend rather than straight to this object, so layers
  // on top of it see them. Inputs are queued beforehand because a chain read that comes down to
  // Read needs its value ready: for In 0x7F, In 0xFF the first read takes 0x7F.
  PortBackend& chain = CurrentPortBackend();
  for (const auto& op : ops) {
    switch (op.kind) {
      case PortOp::Kind::Out: chain.Write(op.port, static_cast<std::uint16_t>(op.value)); break;
      case PortOp::Kind::In: chain.Read(op.port); break;
      case PortOp::Kind::Delay: chain.DelayNotice(static_cast<std::int16_t>(op.value)); break;
    }
  }
}

}  // namespace qv
