#pragma once
// The web door's answers as they go out, read head by head whatever the
// pieces they are written in (Qt's HTTP server writes a head a few bytes
// at a time). A head is held until it is whole, then:
// - once the connection is to close after its answers, the head says so
//   ("Connection: close", in place of any Connection line), as a server
//   that closes after an answer tells its client;
// - a WebSocket's 101 goes without Access-Control-* lines (a page of this
//   server needs none); what follows a 101 passes as it is.
// A body passes as it comes, by its Content-Length.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::server {

class AnswerHeads {
 public:
  // Every answer whose head is not yet out is the connection's last.
  void Closing() { closing_ = true; }
  // What of `written` goes out now: all of it but a head not yet whole.
  std::string Pass(std::string_view written);

 private:
  std::string Head(std::string_view lines);  // up to the last line's CRLF
  std::string head_;
  std::size_t body_left_ = 0;
  bool through_ = false;  // after a 101, or a body of no stated length
  bool closing_ = false;
};

}  // namespace qv::server
