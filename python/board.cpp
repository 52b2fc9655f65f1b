#include "python/board.h"

#include "session/program_options.h"

namespace qv::py {

int Checked(const char* what, int value, int low, int high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string(what) + " " + std::to_string(value) + " is outside " +
                            std::to_string(low) + ".." + std::to_string(high));
  }
  return value;
}

Board::Board(const BoardOptions& o) {
  if (o.port == "LPT1") {
    base_ = kLPT1;
  } else if (o.port == "LPT2") {
    base_ = kLPT2;
  } else {
    throw std::invalid_argument("port \"" + o.port + "\" must be \"LPT1\" or \"LPT2\"");
  }
  delay_ = static_cast<std::int16_t>(Checked("delay", o.delay, 1, SPIDelay));
  ProgramOptions options{{}, o.backend};
  for (const auto& given : o.backend) {
    if (const std::string problem = CheckBackendValue(*given.option, given.value); !problem.empty()) {
      throw std::invalid_argument(problem);
    }
  }
  options.session.trace_path = o.trace.value_or("");
  options.session.vcd_path = o.vcd.value_or("");
  options.session.device_base = base_;
  options.session.delay = delay_;
  if (const std::string clash = CheckSessionOptions(options); !clash.empty()) throw std::invalid_argument(clash);
  try {
    session_ = std::make_unique<PortSession>(options.session);
  } catch (const std::exception& e) {
    throw SystemError(e.what(), 0);
  }
  if (!session_->Select(base_)) {
    const std::string error = session_->Error();
    const int number = session_->ErrorNumber();
    session_.reset();
    throw SystemError(error, number);
  }
  io_ = {base_, delay_, session_->Describe(), std::string("qv4183 (Python) ") + QV_VERSION};
}

PortSession& Board::Session() const {
  if (!session_) throw std::runtime_error("the board is closed");
  return *session_;
}

std::string Board::describe() const { return session_ ? session_->Describe() : "closed"; }

ActionValues Board::Run(const Invocation& invocation) {
  std::lock_guard lock(mutex_);
  const ActionRun run = RunAction(Session(), invocation, io_);
  if (!run.run.fault.empty()) {
    reported_ = run.run.fault;
    throw PortFault(run.run.fault);
  }
  if (run.values.outcome == Outcome::BadFile) throw ContentError(run.values.message);
  if (run.values.outcome == Outcome::FileError) throw SystemError(run.values.message, 0);
  return run.values;
}

void Board::close() {
  std::lock_guard lock(mutex_);
  if (!session_) return;
  const std::string closing = session_->Close();
  session_.reset();
  // A failure already raised by a call is not raised again.
  if (!closing.empty() && closing != reported_) throw PortFault(closing);
}

}  // namespace qv::py
