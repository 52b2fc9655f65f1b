#pragma once
// Replays the port operations an action sent on the board server into this
// side's session, so that its trace, waveform and SPI log show the wire as
// the server drove it. The session's taps see each operation as if the
// action had run here; the reads give back what the server read, and the
// delays are noted without being waited again.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_io.h"
#include "link/port_op.h"

namespace qv {

struct ReplayedAction {
  std::string label;
  std::vector<PortOp> ops;
};

// The actions in a capture ("# action: LABEL" lines, then the operations);
// throws scpi::ResponseError for a line that is neither.
std::vector<ReplayedAction> ParseCapture(std::string_view text);

// The session's port while a replay runs: writes go nowhere, reads answer
// what Play() was given.
class ReplayBackend : public PortBackend {
 public:
  void Write(std::uint16_t, std::uint16_t) override {}
  std::uint16_t Read(std::uint16_t port) override;
  // Sends `ops` through the backend bound to this thread (the session's
  // chain, inside PortSession::Run), reads answered from the record.
  void Play(const std::vector<PortOp>& ops);

 private:
  std::deque<std::uint16_t> reads_;
};

}  // namespace qv
