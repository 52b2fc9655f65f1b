#pragma once
// The web pages' logins: a session per browser that gave the server's
// secret, named by a random 128-bit token its cookie carries, with a CSRF
// token of its own that every frame and form that can change the chip must
// carry. Sessions end after `idle` unused and after `lifetime` in all; at
// most `most` live at once. Times come from the caller.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::server {

struct SessionRules {
  std::size_t most = 32;
  std::chrono::milliseconds idle{std::chrono::minutes(30)};
  std::chrono::milliseconds lifetime{std::chrono::hours(12)};
};

class WebSessions {
 public:
  using Clock = std::chrono::steady_clock;
  explicit WebSessions(SessionRules rules = {}) : rules_(rules) {}

  // A new session's token; nullopt when `most` are live.
  std::optional<std::string> Create(Clock::time_point now);
  // The session's CSRF token when `token` names a live one (its idle time
  // starts again), else nullopt.
  std::optional<std::string> Use(std::string_view token, Clock::time_point now);
  // Whether `token` names a live session, leaving its idle time as it is.
  bool Alive(std::string_view token, Clock::time_point now);
  void End(std::string_view token);
  std::size_t Live(Clock::time_point now);
  const SessionRules& Rules() const { return rules_; }

 private:
  struct Session {
    std::string token, csrf;
    Clock::time_point created, used;
  };
  void Expire(Clock::time_point now);
  SessionRules rules_;
  std::vector<Session> sessions_;
};

// 128 random bits from the system's generator, as 32 hexadecimal digits.
std::string RandomToken();
// Whether two tokens are the same, in a time that does not depend on where
// they differ.
bool SameToken(std::string_view a, std::string_view b);
// The value of cookie `name` in a Cookie header, empty when it has none.
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace qv::server
