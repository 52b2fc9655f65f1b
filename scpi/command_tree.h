#pragma once
// The headers a server knows, in SCPI's keyword form: "SYSTem:ERRor[:NEXT]"
// takes SYST:ERR, system:error:next, Syst:Err:Next ... (each keyword in
// its short form, the upper-case letters, or its long form, in any case;
// a node in brackets may be left out). A unit's header is looked up after
// the path the previous compound header of the same message left, then
// from the root, as SCPI's header path rule says.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/program_message.h"

namespace qv::scpi {

struct Keyword {
  std::string short_form;  // "SYST"
  std::string long_form;   // "SYSTEM"
  bool optional = false;
  bool Matches(std::string_view mnemonic) const;
};

// "SYSTem:ERRor[:NEXT]" as keywords; "*IDN" as one keyword. Throws
// std::invalid_argument for a malformed pattern (a programming error).
std::vector<Keyword> ParsePattern(std::string_view pattern);

// Whether `mnemonics` spell `keywords` (optional nodes left out or not).
bool MatchesPattern(const std::vector<Keyword>& keywords,
                    const std::vector<std::string>& mnemonics);

// A header a server answers: "SYSTem:ERRor[:NEXT]?" or "*IDN?"; a
// trailing '?' makes it the query form.
struct HeaderPattern {
  std::vector<Keyword> keywords;
  bool common = false;
  bool query = false;
};
HeaderPattern CompileHeader(std::string_view pattern);

// Finds the pattern `header` names (same query form, common or not),
// applying and updating `path`: the mnemonics before the last one of the
// previous compound header of the message, empty at its start.
std::optional<std::size_t> FindHeader(const std::vector<HeaderPattern>& patterns,
                                      const Header& header, std::vector<std::string>& path);

}  // namespace qv::scpi
