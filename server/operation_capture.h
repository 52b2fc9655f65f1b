#pragma once
// Keeps the port operations of a client's actions, in the trace file's text
// form ("# action: LABEL" before each action, then "out 0x37a 11",
// "in 0x379 127", "delay 32767"), for the client to replay into its own
// trace, waveform and SPI log. Sits in front of the session's other taps.

#include <cstddef>
#include <string>

#include "taps/tap.h"

namespace qv::server {

// Enough for a few hundred SMEM saves in one message.
inline constexpr std::size_t kCaptureLimit = 64 * 1024 * 1024;

struct CapturedOperations {
  std::string text;
  bool overflow = false;  // more came than kCaptureLimit holds; the later ones are lost
  void Clear() {
    text.clear();
    if (text.capacity() > 1024 * 1024) std::string().swap(text);
    overflow = false;
  }
};

class OperationCapture : public Tap {
 public:
  // Where the operations go from now on; null: nowhere.
  void Into(CapturedOperations* into) { into_ = into; }

  void BeginAction(const std::string& label) override { Line("# action: " + label); }

 protected:
  void Record(const PortOp& op) override;

 private:
  void Line(const std::string& line);
  CapturedOperations* into_ = nullptr;
};

}  // namespace qv::server
