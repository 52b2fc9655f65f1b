#pragma once
// The options the three programs share, parsed one way: every backend row's own
// options (--simulate, --device DEV, --ftdi[=DESC], ...), and --trace FILE,
// --vcd FILE, --delay N (each value also as --opt=VALUE).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/port_session.h"

namespace qv {

// What taking the option at args[i] came to: `taken` when args[i] is that
// option; Failed() (bad input) when it is, but its value is missing or
// wrong, the message saying which.
struct TakenOption : Failure {
  bool taken = false;

  static TakenOption Yes() {
    TakenOption yes;
    yes.taken = true;
    return yes;
  }
  // Taken, but its value is refused for `why`: bad input.
  static TakenOption Refused(Failure why) {
    TakenOption refused = Yes();
    static_cast<Failure&>(refused) = std::move(why);
    refused.bad_content = true;
    return refused;
  }
};

// Options as a program's arguments give them, before they are checked
// together.
struct ProgramOptions {
  SessionOptions session;
  std::vector<GivenBackendOption> backend;  // the backend rows' options, in the order given
};

// The value of the option `name` at args[i], given as "NAME VALUE" (i moves
// to the value) or "NAME=VALUE". Not taken: args[i] is not that option.
// Failed: NAME ends the arguments ("NAME needs a value"). An empty value is
// the caller's to refuse, each in its own words.
TakenOption TakeOptionValue(const std::vector<std::string>& args, std::size_t& i,
                            std::string_view name, std::string& value);

// Takes the shared option at args[i] (and its value, moving i past it) into
// `options`. Failed: the option's value is missing or wrong.
TakenOption TakeSessionOption(const std::vector<std::string>& args, std::size_t& i,
                              ProgramOptions& options);
// Chooses the backend the options name and checks that the options go
// together; empty when the set is usable, else why not (bad input).
Failure CheckSessionOptions(ProgramOptions& options);

// Takes -h/--help, -V/--version or --lpt1/--lpt2, which every program takes
// alike; false when `arg` is none of them. `base_given` (when asked) notes
// that a base was chosen.
bool TakeCommonFlag(const std::string& arg, bool& help, bool& version, std::int16_t& base,
                    bool* base_given = nullptr);

}  // namespace qv
