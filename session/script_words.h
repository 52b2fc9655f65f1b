#pragma once
// What a front end ran, as invocations whose command-line words send
// exactly the same port operations: for a script recorder, which writes
// what was sent and nothing else.
//
// The window hands the rows values it has not range-checked (the link
// saturates a number into its field, as the window always did), and a long
// action can be stopped part way; neither has words of its own, so both are
// said here with rows that do have them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/action_catalogue.h"

namespace qv {

// Invocations with every argument in its row's range that send what
// `invocation` sends: a number beyond its range is the range's end (the
// field it is sent in saturates there), except CALCLK above 7, which is the
// whole RegCal byte and so a register write. Empty when a value has no
// words (a flag kept, a choice out of range).
std::vector<Invocation> InRange(const Invocation& invocation);

// The invocations that send what `invocation` sent when it was stopped
// after `done` of its steps (ActionIo::step); nullopt for a row that has no
// steps. Their values may still need InRange.
std::optional<std::vector<Invocation>> SentBeforeStop(const Invocation& invocation, int done);

// The backend row's options that serve the port as a session with
// `options` (PortSession::PortOptions()) serves `base`: the option that
// chooses the row, and its device and pins where they apply to the base.
std::vector<GivenBackendOption> PortBackendOptions(const SessionOptions& options,
                                                   std::int16_t base);
// The same as qv4183ctl's options, with --lpt2 and --delay when not the
// usual ones: --simulate, --device DEV, --ftdi=DESC, --ftdi-pins PINS, ...
std::vector<std::string> PortOptionWords(const SessionOptions& options, std::int16_t base);

}  // namespace qv
