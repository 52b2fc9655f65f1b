#pragma once
// What goes wrong between a client and the board server.

#include <string>

#include "session/board_runner.h"

namespace qv {

// The server cannot be reached, the connection was lost, or no answer came
// in time: the message names the server and the cause.
class RemoteError : public RunnerError {
 public:
  using RunnerError::RunnerError;
};

// The connection ended or stayed silent: why, for a caller that knows what
// it had sent.
class ConnectionLost : public RemoteError {
 public:
  enum class Cause { Closed, Silent, Failed };
  ConnectionLost(Cause cause, const std::string& why, const std::string& what)
      : RemoteError(what), cause(cause), why(why) {}
  Cause cause;
  std::string why;  // "no answer within 10 s"
};

namespace scpi {
// The server's answer is not what the protocol says.
class ResponseError : public RemoteError {
 public:
  using RemoteError::RemoteError;
};
}  // namespace scpi

}  // namespace qv
