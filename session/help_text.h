#pragma once
// Help paragraphs wrapped for a terminal, for the command line's and the
// Python module's help alike.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// `text` broken at blanks into lines of at most `width` characters (a longer
// word stands alone), every line after the first indented by `indent`; each
// line ends in '\n'.
std::string Wrapped(std::string_view text, std::size_t width = 78, std::string_view indent = {});

}  // namespace qv
