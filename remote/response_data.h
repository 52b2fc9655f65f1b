#pragma once
// Reading a response message: its units (separated by ';') and each unit's
// data elements (separated by ','), with strings and definite-length blocks
// kept whole whatever they hold.

#include <string>
#include <string_view>
#include <vector>

namespace qv::scpi {

// Throws ResponseError when the message is malformed (an open string, a
// block shorter than its length).
std::vector<std::vector<std::string>> SplitResponse(std::string_view message);

// One element as an integer (NR1), a string's text or a block's bytes;
// throws ResponseError naming what was found instead.
long ParseInteger(std::string_view element);
std::string ParseString(std::string_view element);
std::string ParseBlock(std::string_view element);

}  // namespace qv::scpi
