#pragma once
// The one board a server serves: its session (port, trace, waveform), one
// action at a time, and where each action's port operations go for the
// client that asked for them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/operation_capture.h"
#include "session/port_session.h"

namespace qv::server {

class BoardService {
 public:
  // Throws std::runtime_error when a trace or waveform file cannot be made.
  BoardService(const SessionOptions& options, std::int16_t base);
  ~BoardService();

  // Opens the port; empty when it can be used, else why not.
  Failure Open();
  // Runs one action whole (a client gone meanwhile changes nothing); throws
  // scpi::Failure -200 when the port cannot be used or the backend met a
  // fault. `log` is told of a fault the first time it is met.
  ActionResult Run(const std::string& label, const std::function<void()>& action,
                   const std::function<void(const std::string&)>& log);
  // Where the next actions' port operations go; null: nowhere.
  void CaptureInto(CapturedOperations* into) { capture_.Into(into); }

  PortSession& Session() { return *session_; }
  std::int16_t Base() const { return base_; }
  // Finishes the trace and waveform: empty, or the first failure.
  Failure Close();

 private:
  std::unique_ptr<PortSession> session_;
  std::int16_t base_;
  OperationCapture capture_;
  std::string logged_fault_;
};

}  // namespace qv::server
