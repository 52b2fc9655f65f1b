#pragma once
// A client's status as IEEE 488.2 models it: the error queue, first in
// first out, the standard event status register (each error sets its class's
// bit), its enable mask and the service request enable mask. The queue
// holds kErrorQueueSize entries; an error that finds it full turns its
// newest entry into -350 Queue overflow and only sets its bit.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "scpi/scpi_error.h"

namespace qv::scpi {

inline constexpr std::size_t kErrorQueueSize = 16;

// Event status register bits (IEEE 488.2).
inline constexpr std::uint8_t kOperationComplete = 1 << 0;

class StatusModel {
 public:
  void Push(int code, std::string detail = {});
  // The oldest error, or 0 "No error" when there is none.
  ErrorEntry Pop();
  std::size_t Count() const { return entries_.size(); }
  // *CLS: the queue and the event register emptied.
  void Clear() {
    entries_.clear();
    events = 0;
  }

  // The event status register: read and cleared by *ESR?.
  std::uint8_t events = 0;
  std::uint8_t event_enable = 0;    // *ESE
  std::uint8_t service_enable = 0;  // *SRE

  // The status byte: bit 2 an error queued, bit 4 a message available,
  // bit 5 an enabled event, bit 6 the summary of the enabled bits.
  std::uint8_t StatusByte(bool message_available) const;

 private:
  std::deque<ErrorEntry> entries_;
};

}  // namespace qv::scpi
