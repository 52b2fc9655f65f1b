#include "server/rpc_record.h"

#include <cstdint>

namespace qv::rpc {

bool RecordReader::Feed(std::string_view bytes, std::vector<std::string>& records) {
  if (!error_.empty()) return false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!in_fragment_) {
      header_[header_got_++] = static_cast<unsigned char>(bytes[i++]);
      if (header_got_ < 4) continue;
      header_got_ = 0;
      const std::uint32_t word = std::uint32_t{header_[0]} << 24 | std::uint32_t{header_[1]} << 16 |
                                 std::uint32_t{header_[2]} << 8 | header_[3];
      last_ = word & 0x80000000u;
      fragment_left_ = word & 0x7FFFFFFFu;
      if (fragment_left_ > limit_ - record_.size()) {
        error_ = "a record longer than " + std::to_string(limit_) + " bytes";
        record_.clear();
        return false;
      }
      in_fragment_ = true;
    }
    const std::size_t n = std::min(fragment_left_, bytes.size() - i);
    record_.append(bytes.substr(i, n));
    i += n;
    fragment_left_ -= n;
    if (fragment_left_ > 0) continue;
    in_fragment_ = false;
    if (last_) {
      records.push_back(std::move(record_));
      record_.clear();
    }
  }
  return true;
}

std::string Record(std::string_view message) {
  const auto n = static_cast<std::uint32_t>(message.size()) | 0x80000000u;
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  out.append(message);
  return out;
}

}  // namespace qv::rpc
