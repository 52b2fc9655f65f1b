#pragma once
// The options both programs share, parsed one way: --simulate,
// --device DEV, --trace FILE, --vcd FILE, --delay N (each value also as
// --opt=VALUE).

#include <cstddef>
#include <string>
#include <vector>

#include "session/port_session.h"

namespace qv {

enum class OptionTaken { No, Yes, Bad };

// Takes the shared option at args[i] (and its value, moving i past it) into
// `options`. Bad: the option needs a value it lacks; `error` says so.
OptionTaken TakeSessionOption(const std::vector<std::string>& args, std::size_t& i,
                              SessionOptions& options, std::string& error);
// Options that exclude each other; empty when the set is usable.
std::string CheckSessionOptions(const SessionOptions& options);
// The shared options' lines for --help.
std::string SessionOptionsHelp();

}  // namespace qv
