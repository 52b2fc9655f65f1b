/*
 * Builds response data as text, each function returning a new string.
 */
#include "scpi/scpi_text.h"

namespace qv::scpi {

std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // The extra quote goes out before the one from the text.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string DefiniteBlock(std::string_view bytes) {
  const std::string length = std::to_string(bytes.size());
  // 132 bytes give "#3132" and then the bytes; no bytes give "#10".
  return "#" + std::to_string(length.size()) + length + std::string(bytes);
}

std::string IntegerList(const std::vector<int>& values) {
  std::string out;
  for (const int v : values) {
    // A number is never empty text, so out is empty only before the first value.
    if (!out.empty()) out += ',';
    out += std::to_string(v);
  }
  return out;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

}  // namespace qv::scpi
