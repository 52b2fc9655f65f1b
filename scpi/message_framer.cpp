#include "scpi/message_framer.h"

namespace qv::scpi {

void MessageFramer::Keep(char c) {
  if (overrun_) return;
  if (current_.size() >= limit_) {
    overrun_ = true;
    current_.clear();
    current_.shrink_to_fit();
    return;
  }
  current_ += c;
}

void MessageFramer::End(std::vector<FramedMessage>& out) {
  out.push_back({overrun_ ? std::string() : std::move(current_), overrun_});
  current_.clear();
  state_ = State::Text;
  overrun_ = false;
  query_ = false;
}

void MessageFramer::DropPending() {
  current_.clear();
  state_ = State::Text;
  overrun_ = false;
  query_ = false;
}

void MessageFramer::Feed(std::string_view bytes, std::vector<FramedMessage>& out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::BlockBytes: {
        // Copy (or, after an overrun, skip) as much of the block as is here.
        const std::size_t n = std::min(block_left_, bytes.size() - i);
        if (!overrun_ && current_.size() + n > limit_) {
          overrun_ = true;
          current_.clear();
          current_.shrink_to_fit();
        }
        if (!overrun_) current_.append(bytes.substr(i, n));
        block_left_ -= n;
        i += n - 1;
        if (block_left_ == 0) state_ = State::Text;
        continue;
      }
      case State::BlockDigits:
        if (c >= '0' && c <= '9') {
          Keep(c);
          // Nine digits at most: the length cannot overflow. A block longer
          // than a message may be makes an overrun, and its bytes are still
          // skipped as its length says.
          block_left_ = block_left_ * 10 + static_cast<std::size_t>(c - '0');
          if (--digits_left_ == 0) {
            state_ = block_left_ ? State::BlockBytes : State::Text;
            block_too_long_ = block_left_ > limit_;
          }
          continue;
        }
        state_ = State::Text;  // a malformed block: the parser says so
        break;
      case State::Hash:
        if (c >= '1' && c <= '9') {
          Keep(c);
          digits_left_ = c - '0';
          block_left_ = 0;
          state_ = State::BlockDigits;
          continue;
        }
        state_ = c == '0' ? State::Indefinite : State::Text;
        if (c == '0') {
          Keep(c);
          continue;
        }
        break;
      case State::Indefinite:
        // An indefinite block runs to the message's terminator.
        if (c == '\n') {
          End(out);
        } else {
          Keep(c);
        }
        continue;
      case State::String:
        if (c == '\n') {
          End(out);  // an open string: the parser reports it
          continue;
        }
        Keep(c);
        if (c == quote_) state_ = State::Text;  // a doubled quote reopens at once
        continue;
      case State::Text: break;
    }
    // Text.
    if (c == '\n') {
      End(out);
      continue;
    }
    Keep(c);
    if (c == '"' || c == '\'') {
      quote_ = c;
      state_ = State::String;
    } else if (c == '#') {
      state_ = State::Hash;
    } else if (c == '?') {
      query_ = true;
    }
  }
}

}  // namespace qv::scpi
