#pragma once
// Data as IEEE 488.2 writes it, in program and response messages alike:
// integers (NR1), strings in double quotes with inner quotes doubled,
// definite-length arbitrary blocks, and comma lists of those.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::scpi {

// "He said ""hi""" for He said "hi".
std::string QuotedString(std::string_view text);
// #<digits of the length><length><bytes>: #3132 followed by 132 bytes.
std::string DefiniteBlock(std::string_view bytes);
// "1,2,3".
std::string IntegerList(const std::vector<int>& values);
// Items already formatted, joined with commas.
std::string Joined(const std::vector<std::string>& items);

}  // namespace qv::scpi
