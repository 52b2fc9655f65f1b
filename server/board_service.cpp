/*
 * Wraps one port session so that an action either returns its result or surfaces as an SCPI
 * failure, with its port operations observed by capture_ throughout.
 */
#include "server/board_service.h"

#include "scpi/interpreter.h"

namespace qv::server {

BoardService::BoardService(const SessionOptions& options, std::int16_t base)
    : session_(std::make_unique<PortSession>(options)), base_(base) {
  session_->AddObserver(&capture_);
}

BoardService::~BoardService() {
  // Members are destroyed in reverse order, capture_ before session_, so the observer is detached
  // while both still exist.
  session_->RemoveObserver(&capture_);
}

Failure BoardService::Open() {
  return session_->Select(base_) ? Failure{} : session_->Error();
}

ActionResult BoardService::Run(const std::string& label, const std::function<void()>& action,
                               const std::function<void(const std::string&)>& log) {
  if (!session_->Ready())
    throw scpi::Failure{scpi::kExecutionError,
                        "the port cannot be used: " + session_->Error().message};
  const ActionResult result = session_->Run(label, action);
  if (!result.sent) throw scpi::Failure{scpi::kExecutionError, "the port cannot be used"};
  if (result.fault.Failed()) {
    if (result.fault.message != logged_fault_ && log) log("fault: " + result.fault.message);
    // Kept even when nothing was logged. A repeat of the same text is thrown but not logged again,
    // while A, B, A logs three times.
    logged_fault_ = result.fault.message;
    throw scpi::Failure{scpi::kExecutionError, result.fault.message};
  }
  return result;
}

Failure BoardService::Close() {
  return session_->Close();
}

}  // namespace qv::server
