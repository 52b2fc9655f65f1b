/*
 * Logs port traffic in the order it happens, a read together with the value it was answered with,
 * so Ops() shows both sides of an exchange.
 */
#include "backends/recording_backend.h"

namespace qv {

void RecordingBackend::Write(std::uint16_t port, std::uint16_t value) {
  ops_.push_back({PortOp::Kind::Out, port, value});
}

std::uint16_t RecordingBackend::Read(std::uint16_t port) {
  std::uint16_t value = kIdleStatus;
  if (!queued_.empty()) {
    value = queued_.front();
    queued_.pop_front();
  } else if (callback_) {
    value = callback_(port);
  }
  ops_.push_back({PortOp::Kind::In, port, value});
  return value;
}

void RecordingBackend::DelayNotice(std::int16_t count) {
  if (record_delays_) ops_.push_back({PortOp::Kind::Delay, 0, count});
}

void RecordingBackend::QueueByte(std::uint8_t byte) {
  // The most significant bit goes first: 0xA5 queues samples for 1, 0, 1, 0, 0, 1, 0, 1.
  for (int bit = 7; bit >= 0; --bit) {
    queued_.push_back(lpt::StatusWithMiso((byte >> bit) & 1));
  }
}

}  // namespace qv
