#pragma once
// Back-off per source address after wrong secrets, as sshd's per-source
// penalties: each wrong secret from an address makes that address wait
// twice as long as the last one did, up to `longest`; an address that has
// not failed for `forget` starts afresh. Every connection from the address
// shares the wait, so opening more of them buys a guesser nothing.
//
// The table keeps at most `sources` addresses; when full, the one that
// failed longest ago makes room. Times come from the caller.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace qv::server {

struct BackoffRules {
  std::chrono::milliseconds first{500};  // zero: no back-off
  std::chrono::milliseconds longest{std::chrono::seconds(30)};
  std::chrono::milliseconds forget{std::chrono::minutes(10)};
  std::size_t sources = 4096;
};

class SecretBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SecretBackoff(BackoffRules rules = {}) : rules_(rules) {}
  // A wrong secret from `source`: how long the source waits from `now`.
  std::chrono::milliseconds Failed(const std::string& source, Clock::time_point now);
  // When `source` may try again; at or before `now` when it may already.
  Clock::time_point AllowedAt(const std::string& source, Clock::time_point now) const;

 private:
  struct Record {
    int failures = 0;
    Clock::time_point last_failure, allowed_at;
  };
  void MakeRoom(Clock::time_point now);
  BackoffRules rules_;
  std::unordered_map<std::string, Record> records_;
};

// The address of "127.0.0.1:40212" or "[::1]:40212" without its port.
std::string SourceOf(const std::string& peer);

}  // namespace qv::server
