#include "server/secret_backoff.h"

#include <algorithm>

namespace qv::server {

std::chrono::milliseconds SecretBackoff::Failed(const std::string& source, Clock::time_point now) {
  if (rules_.first.count() <= 0) return {};
  auto found = records_.find(source);
  if (found == records_.end()) {
    if (records_.size() >= rules_.sources) MakeRoom(now);
    found = records_.emplace(source, Record{}).first;
  }
  Record& r = found->second;
  if (r.failures > 0 && now - r.last_failure >= rules_.forget) r.failures = 0;
  auto wait = rules_.first;
  for (int i = 0; i < r.failures && wait < rules_.longest; ++i) wait *= 2;
  wait = std::min(wait, rules_.longest);
  ++r.failures;
  r.last_failure = now;
  r.allowed_at = now + wait;
  return wait;
}

SecretBackoff::Clock::time_point SecretBackoff::AllowedAt(const std::string& source,
                                                          Clock::time_point now) const {
  const auto found = records_.find(source);
  return found == records_.end() ? now : found->second.allowed_at;
}

void SecretBackoff::MakeRoom(Clock::time_point now) {
  std::erase_if(records_, [&](const auto& entry) {
    return now - entry.second.last_failure >= rules_.forget;
  });
  while (records_.size() >= rules_.sources) {
    records_.erase(
        std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
          return a.second.last_failure < b.second.last_failure;
        }));
  }
}

std::string SourceOf(const std::string& peer) {
  if (!peer.empty() && peer.front() == '[') {
    const auto close = peer.find(']');
    return peer.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return peer.substr(0, peer.rfind(':'));
}

}  // namespace qv::server
