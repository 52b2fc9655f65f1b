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

namespace scpi {
// The server's answer is not what the protocol says.
class ResponseError : public RemoteError {
 public:
  using RemoteError::RemoteError;
};
}  // namespace scpi

}  // namespace qv
