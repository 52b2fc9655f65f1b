#include "session/help_text.h"

namespace qv {

std::string Wrapped(std::string_view text, std::size_t width, std::string_view indent) {
  // Leading blanks stay on the first line.
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return {};
  std::string out, line(text.substr(0, at));
  bool words_on_line = false;
  while (at < text.size()) {
    const std::size_t blank = text.find(' ', at);
    const std::string_view word =
        text.substr(at, blank == std::string_view::npos ? blank : blank - at);
    at = blank == std::string_view::npos ? text.size() : blank + 1;
    if (word.empty()) continue;
    if (words_on_line && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = std::string(indent);
      words_on_line = false;
    }
    if (words_on_line) line += ' ';
    line += word;
    words_on_line = true;
  }
  if (words_on_line) out += line + "\n";
  return out;
}

}  // namespace qv
