// The web door's answers on their way out: a connection that closes after
// its answers says so in each head still to go, a WebSocket's 101 loses its
// CORS lines, and bodies pass untouched, whatever pieces the answers are
// written in (Qt's HTTP server writes a head a few bytes at a time).

#include "server/http_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

using server::AnswerHeads;

const std::string kOk =
    "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 5\r\n\r\nbody!";
const std::string kOkClosing =
    "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"
    "body!";

TEST(AnswerHeads, AClosingConnectionsAnswersSaySoAndNothingElseChanges) {
  // A body that looks like an answer's head is a body all the same.
  const std::string tricky_body = "HTTP/1.1 200 OK\r\nX: y\r\n\r\n";
  const std::string tricky =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(tricky_body.size()) + "\r\n\r\n" +
      tricky_body;
  const std::string upgrade =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Access-Control-Allow-Origin: http://evil.example\r\naccess-control-allow-credentials: "
      "true\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  const std::string upgraded =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  const std::string frame = "\x81\x05hello" + kOk;  // after a 101 nothing is an answer
  struct Case {
    const char* what;
    std::vector<std::string> before_closing, after_closing;  // written, in turn
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"kept alive", {kOk, kOk}, {}, kOk + kOk},
      {"closing from the first", {}, {kOk}, kOkClosing},
      {"closing from the second", {kOk}, {kOk}, kOk + kOkClosing},
      {"a Connection line is replaced",
       {},
       {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nbody!"},
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbody!"},
      {"a body that looks like a head", {tricky}, {kOk}, tricky + kOkClosing},
      {"no body after 204 or 304",
       {"HTTP/1.1 204 No Content\r\n\r\n"},
       {"HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", kOk},
       "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\n" +
           kOkClosing},
      {"an interim answer is no last one",
       {},
       {"HTTP/1.1 100 Continue\r\n\r\n", kOk},
       "HTTP/1.1 100 Continue\r\n\r\n" + kOkClosing},
      {"a 101 loses its CORS lines, its frames pass", {upgrade, frame}, {}, upgraded + frame},
      {"a closing 101 is still a 101", {}, {upgrade, frame}, upgraded + frame},
      {"a body of no stated length runs to the end",
       {"HTTP/1.1 200 OK\r\n\r\nstream " + kOk},
       {kOk},
       "HTTP/1.1 200 OK\r\n\r\nstream " + kOk + kOk},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.what) +
                   (piece ? ", in pieces of " + std::to_string(piece) : std::string(", whole")));
      AnswerHeads heads;
      std::string out;
      auto write = [&](const std::string& answer) {
        if (!piece) {
          out += heads.Pass(answer);
          return;
        }
        for (std::size_t at = 0; at < answer.size(); at += piece) {
          out += heads.Pass(std::string_view(answer).substr(at, piece));
        }
      };
      for (const auto& a : c.before_closing) write(a);
      heads.Closing();
      for (const auto& a : c.after_closing) write(a);
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(AnswerHeads, AHeadIsHeldUntilItIsWholeAndABodyGoesAsItComes) {
  AnswerHeads heads;
  heads.Closing();
  EXPECT_EQ(heads.Pass("HTTP/1.1 "), "");
  EXPECT_EQ(heads.Pass("200 OK\r\nContent-Length: 5\r\n"), "") << "the head is not whole yet";
  EXPECT_EQ(heads.Pass("\r\nbo"),
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbo");
  EXPECT_EQ(heads.Pass("dy!"), "dy!");
}

}  // namespace
}  // namespace qv
