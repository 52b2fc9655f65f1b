// ONC RPC record marking as a TCP peer sends it: fragments, records split
// anywhere across reads, and the limit that breaks the stream.
#include "server/rpc_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qv::rpc::RecordReader;

// Builds one fragment: a four-byte header, highest byte first, then the bytes. The header's top
// bit marks the last fragment of a record and the other 31 bits hold the length, so
// Fragment("abcd", true) starts with 80 00 00 04 in hex.
std::string Fragment(const std::string& bytes, bool last) {
  const auto n = static_cast<std::uint32_t>(bytes.size()) | (last ? 0x80000000u : 0);
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         bytes;
}

// The stream is fed to a reader with a limit of 16 bytes; `records` are those completed before the
// end or before the failure, and `broken` says that a Feed must fail.
struct Case {
  const char* what;
  std::string stream;
  std::vector<std::string> records;
  bool broken = false;
};

TEST(RpcRecord, ReadsEveryRecordWhateverPiecesTheStreamArrivesIn) {
  const std::vector<Case> cases = {
      {"one fragment", Fragment("abcd", true), {"abcd"}},
      {"two records", Fragment("ab", true) + Fragment("cdef", true), {"ab", "cdef"}},
      {"a record of three fragments",
       Fragment("ab", false) + Fragment("", false) + Fragment("cd", true),
       {"abcd"}},
      {"an empty record", Fragment("", true) + Fragment("x", true), {"", "x"}},
      {"a record at the limit", Fragment(std::string(16, 'z'), true), {std::string(16, 'z')}},
      {"one fragment beyond the limit", Fragment(std::string(17, 'z'), true), {}, true},
      {"fragments beyond the limit together",
       Fragment(std::string(10, 'a'), false) + Fragment(std::string(7, 'b'), true),
       {},
       true},
      {"a good record before a bad one",
       Fragment("ok", true) + Fragment(std::string(40, 'x'), true),
       {"ok"},
       true},
      {"a record not yet ended", Fragment("ab", false), {}},
  };
  for (const Case& c : cases) {
    // Pieces of one byte split the four-byte headers at every place, pieces of three make reads
    // straddle header and data, and the last size delivers the whole stream in one call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.stream.size()}) {
      RecordReader reader(16);
      std::vector<std::string> records;
      bool ok = true;
      // Stops at the first Feed that fails; substr shortens the last piece when fewer bytes are
      // left.
      for (std::size_t at = 0; at < c.stream.size() && ok; at += piece) {
        ok = reader.Feed(std::string_view(c.stream).substr(at, piece), records);
      }
      EXPECT_EQ(records, c.records) << c.what << ", pieces of " << piece;
      EXPECT_EQ(!ok, c.broken) << c.what << ", pieces of " << piece;
      if (c.broken) {
        // The limit counts the record, not the fragment: 10 and 7 bytes are each within 16, but
        // their sum of 17 is not.
        EXPECT_NE(reader.Error().find("longer than 16 bytes"), std::string::npos) << c.what;
        EXPECT_FALSE(reader.Feed(Fragment("more", true), records))
            << "a broken stream stays broken";
      }
    }
  }
}

TEST(RpcRecord, RecordIsReadBackAsItWasWritten) {
  RecordReader reader(1 << 20);
  std::vector<std::string> records;
  // 70000 is 0x11170, so the length needs three of the header's bytes, and each data byte has its
  // top bit set, as a last fragment's first header byte does.
  const std::string message(70000, '\x80');
  ASSERT_TRUE(reader.Feed(qv::rpc::Record(message) + qv::rpc::Record(""), records));
  EXPECT_EQ(records, (std::vector<std::string>{message, ""}));
  EXPECT_FALSE(reader.Partial());
}

}  // namespace
