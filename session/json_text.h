#pragma once
// The little JSON the command line prints: strings, arrays and objects of
// already formatted members.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// A JSON string; bytes that are not UTF-8 become U+FFFD, so the result is
// always valid JSON.
std::string JsonString(std::string_view text);
std::string JsonArray(const std::vector<std::string>& items);
// {"key":value,...}; values are JSON already.
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace qv
