#pragma once
// ONC RPC over TCP sends each message as a record of fragments, each behind
// a 4-byte header: the top bit marks the record's last fragment, the other
// 31 bits its length. RecordReader takes the bytes as they arrive and gives
// whole records; a record longer than its limit makes the stream unusable
// (there is no way to skip it and stay in step with the calls).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::rpc {

class RecordReader {
 public:
  explicit RecordReader(std::size_t limit) : limit_(limit) {}

  // Appends every record the bytes complete; false once the stream is
  // broken (Error() says why), after which nothing more is read.
  bool Feed(std::string_view bytes, std::vector<std::string>& records);
  const std::string& Error() const { return error_; }
  // Bytes of a record not yet complete.
  bool Partial() const { return header_got_ > 0 || !record_.empty() || fragment_left_ > 0; }

 private:
  std::size_t limit_;
  std::string record_;
  unsigned char header_[4] = {};
  std::size_t header_got_ = 0;
  std::size_t fragment_left_ = 0;
  bool last_ = false;
  bool in_fragment_ = false;
  std::string error_;
};

// One record of one fragment carrying `message`.
std::string Record(std::string_view message);

}  // namespace qv::rpc
