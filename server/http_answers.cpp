/*
 * Follows a connection's outgoing bytes through three states: collecting a head, counting down a
 * body, or passing the rest untouched. Pass loops because one piece can end a body and begin the
 * next head; Head rewrites a whole head and sets the state for what follows it. Once through_ is
 * set, nothing here clears it.
 */
#include "server/http_answers.h"

#include <algorithm>
#include <optional>

#include "server/web_hosts.h"

namespace qv::server {
namespace {

// Longer than any head this server writes: past it, the stream is no
// answer this reader follows, and it passes unread.
constexpr std::size_t kLongestHead = 64 * 1024;

std::optional<std::size_t> Length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Fifteen digits at most keep n below 10^15, so it cannot overflow a 64-bit size_t.
  if (value.empty() || value.size() > 15) return std::nullopt;
  std::size_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

std::string AnswerHeads::Pass(std::string_view written) {
  std::string out;
  while (!written.empty()) {
    if (through_) {
      out.append(written);
      break;
    }
    if (body_left_ > 0) {
      const std::size_t n = std::min(body_left_, written.size());
      out.append(written.substr(0, n));
      body_left_ -= n;
      written.remove_prefix(n);
      continue;
    }
    const std::size_t before = head_.size();
    head_.append(written);
    // The blank line may straddle two writes, so the search backs up three bytes into what was
    // held.
    const std::size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
    if (end == std::string::npos) {
      if (head_.size() > kLongestHead) {
        out += head_;
        head_.clear();
        through_ = true;
      }
      break;
    }
    // With 10 bytes held and the mark found at 9, the head is 13 bytes long and 3 of them came
    // from this write.
    written.remove_prefix(end + 4 - before);
    out += Head(std::string_view(head_).substr(0, end + 2));
    head_.clear();
  }
  return out;
}

std::string AnswerHeads::Head(std::string_view lines) {
  const std::size_t first_end = lines.find("\r\n");
  const std::string_view status_line = lines.substr(0, first_end);
  const bool upgrade = status_line.rfind("HTTP/1.1 101", 0) == 0;
  // Character 9 is the status code's first digit: the version and a space fill 0 to 8.
  const bool interim = status_line.size() >= 12 && status_line[9] == '1';
  // 1xx, 204 and 304 have no body whatever they say.
  const bool bodiless =
      interim || (status_line.size() >= 12 &&
                  (status_line.substr(9, 3) == "204" || status_line.substr(9, 3) == "304"));
  const bool last = closing_ && !interim;  // an interim answer is no answer's end
  std::string kept(lines.substr(0, first_end + 2));
  std::optional<std::size_t> length;
  for (std::size_t at = first_end + 2; at < lines.size();) {
    const std::size_t next = lines.find("\r\n", at) + 2;
    const std::string_view line = lines.substr(at, next - at);
    at = next;
    const std::size_t colon = line.find(':');
    const std::string name = AsciiLower(line.substr(0, colon));
    if (upgrade && name.rfind("access-control-", 0) == 0) continue;
    if (last && name == "connection") continue;
    if (name == "content-length" && colon != std::string_view::npos) {
      // The 3 stands for the colon and the CRLF. The line "Content-Length: 5" has 19 bytes and its
      // colon at 14, which leaves 2: a space and the digit.
      length = Length(line.substr(colon + 1, line.size() - colon - 3));
    }
    kept += line;
  }
  if (last) kept += "Connection: close\r\n";
  kept += "\r\n";
  if (upgrade) {
    through_ = true;
  } else if (!bodiless) {
    if (length) {
      body_left_ = *length;
    } else {
      through_ = true;  // its body runs to the connection's end
    }
  }
  return kept;
}

}  // namespace qv::server
