#pragma once
// Splits a byte stream into messages at their newline terminators: a
// client's program messages on the server, the server's response messages
// on the client. A newline inside a definite-length block is data, as the
// block's length says; everywhere else (an open string included) it ends
// the message. A message longer than the limit is dropped whole, the bytes
// up to its terminator with it, and reported as an overrun.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::scpi {

struct FramedMessage {
  std::string text;      // without its terminator
  bool overrun = false;  // longer than the limit: text is empty, the message was dropped
};

class MessageFramer {
 public:
  explicit MessageFramer(std::size_t limit) : limit_(limit) {}

  // Takes the next bytes of the stream and appends every message they end.
  void Feed(std::string_view bytes, std::vector<FramedMessage>& out);
  // Bytes of a message still waiting for its terminator.
  std::size_t Pending() const { return overrun_ ? 0 : current_.size(); }
  // The waiting bytes hold a query header ('?' outside strings and blocks).
  bool PendingQuery() const { return !overrun_ && query_; }
  // Drops the waiting bytes (a message given up on).
  void DropPending();
  // A block was announced longer than a message may be. Its bytes are
  // skipped as its length says (they cannot be told from the next
  // messages' otherwise); a caller that will not wait for them all, maybe
  // a gigabyte, gives the stream up instead.
  bool BlockTooLong() const { return block_too_long_; }

 private:
  enum class State { Text, String, Hash, BlockDigits, BlockBytes, Indefinite };
  void Keep(char c);
  void End(std::vector<FramedMessage>& out);

  std::size_t limit_;
  std::string current_;
  State state_ = State::Text;
  char quote_ = 0;
  int digits_left_ = 0;
  std::size_t block_left_ = 0;
  bool overrun_ = false;
  bool query_ = false;
  bool block_too_long_ = false;
};

}  // namespace qv::scpi
