#pragma once
// The check that wrong secrets already queued at a server are weighed no
// faster than its back-off allows, for every door that takes the secret in
// a message (the raw socket, VXI-11's device_write).

#include <chrono>

#include "support/board_server_fixture.h"
#include "support/manual_clock.h"

namespace qv::test {

// `most` wrong secrets from 127.0.0.1, every one of them queued already,
// are weighed one at a time: each once the wait the one before it left is
// over (`first`, doubling up to `longest`) and not 1 ms sooner. Between
// them `other`, a client with the secret from another address, is served.
void ExpectGuessesWeighedOneWaitApart(TestServer& server, ManualClock& clock, RawClient& other,
                                      int most, std::chrono::milliseconds first,
                                      std::chrono::milliseconds longest);

}  // namespace qv::test
