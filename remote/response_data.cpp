#include "remote/response_data.h"

#include <charconv>

#include "remote/remote_error.h"

namespace qv::scpi {
namespace {

std::string Shown(std::string_view text) {
  std::string shown(text.substr(0, 40));
  for (auto& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
  }
  return "\"" + shown + (text.size() > 40 ? "...\"" : "\"");
}

// The length of the block that starts at text[at] ('#', a digit), or npos.
std::size_t BlockLength(std::string_view text, std::size_t at) {
  const int n = text[at + 1] - '0';
  if (n < 1 || at + 2 + static_cast<std::size_t>(n) > text.size()) return std::string_view::npos;
  std::size_t length = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[at + 2 + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return std::string_view::npos;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  const std::size_t whole = 2 + static_cast<std::size_t>(n) + length;
  return at + whole <= text.size() ? whole : std::string_view::npos;
}

}  // namespace

std::vector<std::vector<std::string>> SplitResponse(std::string_view message) {
  std::vector<std::vector<std::string>> units(1);
  std::string element;
  bool element_started = false;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '"') {
      const std::size_t start = i;
      for (++i;; ++i) {
        if (i >= message.size())
          throw ResponseError("an answer with an open string: " + Shown(message));
        if (message[i] == '"') {
          if (i + 1 < message.size() && message[i + 1] == '"') {
            ++i;
          } else {
            break;
          }
        }
      }
      element.append(message.substr(start, i - start + 1));
      element_started = true;
    } else if (c == '#' && !element_started && i + 1 < message.size() && message[i + 1] >= '1' &&
               message[i + 1] <= '9') {
      const std::size_t whole = BlockLength(message, i);
      if (whole == std::string_view::npos)
        throw ResponseError("an answer with a cut block: " + Shown(message));
      element.append(message.substr(i, whole));
      element_started = true;
      i += whole - 1;
    } else if (c == ',' || c == ';') {
      units.back().push_back(std::move(element));
      element.clear();
      element_started = false;
      if (c == ';') units.emplace_back();
    } else {
      element += c;
      element_started = true;
    }
  }
  units.back().push_back(std::move(element));
  return units;
}

long ParseInteger(std::string_view element) {
  long value = 0;
  const char* end = element.data() + element.size();
  const char* first = element.data() + (!element.empty() && element[0] == '+' ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(first, end, value);
  if (ec != std::errc() || ptr != end || element.empty()) {
    throw ResponseError("the server answered " + Shown(element) + " where a number belongs");
  }
  return value;
}

std::string ParseString(std::string_view element) {
  if (element.size() < 2 || element.front() != '"' || element.back() != '"') {
    throw ResponseError("the server answered " + Shown(element) + " where a string belongs");
  }
  std::string text;
  for (std::size_t i = 1; i + 1 < element.size(); ++i) {
    text += element[i];
    if (element[i] == '"') ++i;  // a doubled quote stands for one
  }
  return text;
}

std::string ParseBlock(std::string_view element) {
  if (element.size() < 2 || element[0] != '#' || BlockLength(element, 0) != element.size()) {
    throw ResponseError("the server answered " + Shown(element) + " where a block belongs");
  }
  const std::size_t n = static_cast<std::size_t>(element[1] - '0');
  return std::string(element.substr(2 + n));
}

}  // namespace qv::scpi
