/*
 * Keeps the logins in a vector that is searched from end to end. There is no timer: Create, Use,
 * Alive and Live each drop the ended sessions through Expire first, using the caller's time. Only
 * Use restarts the idle time. Nothing here locks, so calls on one WebSessions must not overlap.
 */
#include "server/web_sessions.h"

#include <sys/random.h>

#include <stdexcept>

#include "remote/secret_file.h"

namespace qv::server {

std::optional<std::string> WebSessions::Create(Clock::time_point now) {
  Expire(now);
  if (sessions_.size() >= rules_.most) return std::nullopt;
  sessions_.push_back({RandomToken(), RandomToken(), now, now});
  return sessions_.back().token;
}

std::optional<std::string> WebSessions::Use(std::string_view token, Clock::time_point now) {
  Expire(now);
  // Every session is compared whole: the time taken tells a guesser nothing.
  Session* found = nullptr;
  for (Session& s : sessions_) {
    if (SameToken(token, s.token)) found = &s;
  }
  if (!found) return std::nullopt;
  found->used = now;
  return found->csrf;
}

bool WebSessions::Alive(std::string_view token, Clock::time_point now) {
  Expire(now);
  bool found = false;
  // SameToken stands before the || on purpose: the other way round, a match would skip the
  // comparisons after it.
  for (const Session& s : sessions_) found = SameToken(token, s.token) || found;
  return found;
}

void WebSessions::End(std::string_view token) {
  std::erase_if(sessions_, [&](const Session& s) { return SameToken(token, s.token); });
}

std::size_t WebSessions::Live(Clock::time_point now) {
  Expire(now);
  return sessions_.size();
}

void WebSessions::Expire(Clock::time_point now) {
  std::erase_if(sessions_, [&](const Session& s) {
    // Both limits are inclusive: with an idle limit of 30 minutes, a session last used at 10:00 is
    // gone at 10:30. Use never moves `created`, so a busy session still ends.
    return now - s.used >= rules_.idle || now - s.created >= rules_.lifetime;
  });
}

std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked, so the loop goes on until all 16 are filled.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random numbers from the system");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool SameToken(std::string_view a, std::string_view b) {
  return SameSecret(a, b);
}

std::string CookieValue(std::string_view header, std::string_view name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The = must follow the name directly, so asking for sid does not match sidecar=1. The first
    // match wins.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return {};
}

}  // namespace qv::server
