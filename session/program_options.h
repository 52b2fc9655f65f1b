#pragma once
// The options the three programs share, parsed one way: every backend row's own
// options (--simulate, --device DEV, --ftdi[=DESC], ...), and --trace FILE,
// --vcd FILE, --delay N (each value also as --opt=VALUE).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "session/port_session.h"

namespace qv {

enum class OptionTaken { No, Yes, Bad };

// Options as a program's arguments give them, before they are checked
// together.
struct ProgramOptions {
  SessionOptions session;
  std::vector<GivenBackendOption> backend;  // the backend rows' options, in the order given
};

// The value of the option `name` at args[i], given as "NAME VALUE" (i moves
// to the value) or "NAME=VALUE". No: args[i] is not that option. Bad: NAME
// ends the arguments; `error` is "NAME needs a value". An empty value is
// the caller's to refuse, each in its own words.
OptionTaken TakeOptionValue(const std::vector<std::string>& args, std::size_t& i,
                            std::string_view name, std::string& value, std::string& error);

// Takes the shared option at args[i] (and its value, moving i past it) into
// `options`. Bad: the option's value is missing or wrong; `error` says so.
OptionTaken TakeSessionOption(const std::vector<std::string>& args, std::size_t& i,
                              ProgramOptions& options, std::string& error);
// Chooses the backend the options name and checks that the options go
// together; empty when the set is usable, else why not (bad input).
Failure CheckSessionOptions(ProgramOptions& options);

// Takes -h/--help, -V/--version or --lpt1/--lpt2, which every program takes
// alike; false when `arg` is none of them. `base_given` (when asked) notes
// that a base was chosen.
bool TakeCommonFlag(const std::string& arg, bool& help, bool& version, std::int16_t& base,
                    bool* base_given = nullptr);

}  // namespace qv
