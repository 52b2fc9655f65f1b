#pragma once
// A TCP connection made within a time limit, for the board clients.

#include <sys/socket.h>

#include <chrono>
#include <string>

namespace qv {

// A socket connected by `deadline` (non-blocking, close-on-exec, no Nagle
// delay, keep-alive), or -1 with `error` saying why ("connection refused",
// "no answer within 10 s": `timeout` is the time the caller gave).
int ConnectTcp(const sockaddr* address, socklen_t length,
               std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds timeout,
               std::string& error);

// "10 s", "250 ms".
std::string Seconds(std::chrono::milliseconds d);

}  // namespace qv
