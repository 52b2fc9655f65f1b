/*
 * Keeps a client's error queue and event bits, and works out the status byte from them on each
 * call.
 */
#include "scpi/status_model.h"

#include <utility>

namespace qv::scpi {

void StatusModel::Push(int code, std::string detail) {
  // Set before the queue is looked at, so an error that finds no room still leaves its bit.
  if (const int bit = EventBitFor(code); bit >= 0) events |= static_cast<std::uint8_t>(1 << bit);
  if (entries_.size() >= kErrorQueueSize) {
    // Full: the newest entry gives way to the overflow, the older ones stay.
    entries_.back() = {kQueueOverflow, {}};
    events |= 1 << EventBitFor(kQueueOverflow);
    return;
  }
  entries_.push_back({code, std::move(detail)});
}

ErrorEntry StatusModel::Pop() {
  if (entries_.empty()) return {};
  ErrorEntry e = std::move(entries_.front());
  entries_.pop_front();
  return e;
}

std::uint8_t StatusModel::StatusByte(bool message_available) const {
  std::uint8_t stb = 0;
  if (!entries_.empty()) stb |= 1 << 2;
  if (message_available) stb |= 1 << 4;
  if (events & event_enable) stb |= 1 << 5;
  // With an error queued and service_enable 4, the byte is 4 + 64 = 68.
  if (stb & service_enable & ~(1 << 6)) stb |= 1 << 6;
  return stb;
}

}  // namespace qv::scpi
