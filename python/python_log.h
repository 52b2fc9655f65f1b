#pragma once
// What the module tells Python's logging (the logger "qv4183"): the
// connections to a board server, lost and made again, and the lines a
// file load left out. Called with the interpreter's lock held.

#include <pybind11/pybind11.h>

#include <string>

#include "python/board.h"

namespace qv::py {

enum class LogLevel { Info = 20, Warning = 30 };

void Log(LogLevel level, const std::string& message);

// Runs `call` (which releases the interpreter's lock itself) and logs what
// it did to the board's connection to its server.
template <typename Call>
auto WithConnectionLog(Board& board, Call&& call) -> decltype(call()) {
  const bool remote = !board.Server().empty();
  const bool was_connected = board.Connected();
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      if (remote && !was_connected && board.Connected())
        Log(LogLevel::Info, "connected again to the board server " + board.Server());
    } else {
      auto result = call();
      if (remote && !was_connected && board.Connected())
        Log(LogLevel::Info, "connected again to the board server " + board.Server());
      return result;
    }
  } catch (const ServerErrors&) {
    throw;  // the server answered: the connection stands
  } catch (const RemoteFailure& e) {
    if (remote) {
      Log(LogLevel::Warning,
          std::string(e.what()) + (was_connected ? "; the next call connects again" : ""));
    }
    throw;
  }
}

}  // namespace qv::py
