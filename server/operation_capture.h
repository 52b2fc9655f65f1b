#pragma once
// Keeps the port operations of a client's actions, in the trace file's text
// form ("# action: LABEL" before each action, then "out 0x37a 11",
// "in 0x379 127", "delay 32767"), for the client to replay into its own
// trace, waveform and SPI log. Sits in front of the session's other taps.

#include <atomic>
#include <cstddef>
#include <string>

#include "taps/tap.h"

namespace qv::server {

// Enough for a few hundred SMEM saves in one message.
inline constexpr std::size_t kCaptureLimit = 64 * 1024 * 1024;
// What all clients of one board may hold together, however many ask.
inline constexpr std::size_t kCaptureTotalLimit = 256 * 1024 * 1024;

struct CapturedOperations {
  CapturedOperations() = default;
  CapturedOperations(const CapturedOperations&) = delete;
  CapturedOperations& operator=(const CapturedOperations&) = delete;
  ~CapturedOperations() { Clear(); }
  std::string text;
  // More came than kCaptureLimit, or the board's kCaptureTotalLimit, holds;
  // the later ones are lost.
  bool overflow = false;
  // The board's count of bytes held, `text` charged to it (set by the capture).
  std::atomic<std::size_t>* total = nullptr;
  void Clear() {
    if (total) *total -= text.size();
    text.clear();
    if (text.capacity() > 1024 * 1024) std::string().swap(text);
    overflow = false;
  }
};

class OperationCapture : public Tap {
 public:
  explicit OperationCapture(std::size_t client_limit = kCaptureLimit,
                            std::size_t total_limit = kCaptureTotalLimit)
      : client_limit_(client_limit), total_limit_(total_limit) {}
  // Where the operations go from now on; null: nowhere.
  void Into(CapturedOperations* into) { into_ = into; }

  void BeginAction(const std::string& label) override { Line("# action: " + label); }

 protected:
  void Record(const PortOp& op) override;

 private:
  void Line(const std::string& line);
  CapturedOperations* into_ = nullptr;
  const std::size_t client_limit_, total_limit_;
  std::atomic<std::size_t> total_{0};  // held by all clients' CapturedOperations
};

}  // namespace qv::server
