/*
 * Compiles header patterns into keyword lists and finds which one a client's header spells.
 * CompileHeader takes off the query mark and leaves the nodes to ParsePattern; FindHeader compares
 * the two flags before MatchesPattern tries the nodes. The path belongs to the caller and is
 * rewritten by lookups, so the headers of one message must be looked up in order with the same
 * vector.
 */
#include "scpi/command_tree.h"

#include <stdexcept>

namespace qv::scpi {
namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;  // b is upper case already
  }
  return true;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

// Nothing between the two forms is taken: for SYSTem, syst and System match but SYSTE does not.
bool Keyword::Matches(std::string_view mnemonic) const {
  return SameLetters(mnemonic, short_form) || SameLetters(mnemonic, long_form);
}

std::vector<Keyword> ParsePattern(std::string_view pattern) {
  std::vector<Keyword> keywords;
  std::size_t i = 0;
  if (!pattern.empty() && pattern[0] == '*') {
    return {Keyword{Upper(pattern.substr(1)), Upper(pattern.substr(1)), false}};
  }
  while (i < pattern.size()) {
    Keyword k;
    if (pattern[i] == '[') {
      k.optional = true;
      ++i;
    }
    if (i < pattern.size() && pattern[i] == ':') ++i;
    const std::size_t start = i;
    while (i < pattern.size() && pattern[i] != ':' && pattern[i] != '[' && pattern[i] != ']') ++i;
    const std::string_view word = pattern.substr(start, i - start);
    // This also keeps the loop moving: at a stray ] no character is consumed, and the same spot
    // would be read without end.
    if (word.empty())
      throw std::invalid_argument("empty keyword in pattern " + std::string(pattern));
    for (const char c : word) {
      if (c >= 'A' && c <= 'Z') k.short_form += c;
    }
    if (k.short_form.empty()) k.short_form = Upper(word);
    k.long_form = Upper(word);
    if (k.long_form.size() > kMnemonicLimit) {
      throw std::invalid_argument("keyword longer than " + std::to_string(kMnemonicLimit) + " in " +
                                  std::string(pattern));
    }
    // A bracket holds one keyword: in [:A:B] the word ends at the second colon, not at the closing
    // bracket, so this throws.
    if (k.optional) {
      if (i >= pattern.size() || pattern[i] != ']')
        throw std::invalid_argument("unclosed [ in " + std::string(pattern));
      ++i;
    }
    keywords.push_back(std::move(k));
  }
  return keywords;
}

bool MatchesPattern(const std::vector<Keyword>& keywords,
                    const std::vector<std::string>& mnemonics) {
  // Few nodes: try every way of leaving optional ones out.
  auto match = [&](auto&& self, std::size_t k, std::size_t m) -> bool {
    if (k == keywords.size()) return m == mnemonics.size();
    // Taking the mnemonic comes first, but a dead end must fall back to leaving the node out:
    // [:A]:A against a lone A first spends it on the optional node, fails on the second, then
    // matches by skipping the first.
    if (m < mnemonics.size() && keywords[k].Matches(mnemonics[m]) && self(self, k + 1, m + 1))
      return true;
    return keywords[k].optional && self(self, k + 1, m);
  };
  return match(match, 0, 0);
}

HeaderPattern CompileHeader(std::string_view pattern) {
  HeaderPattern compiled;
  compiled.query = !pattern.empty() && pattern.back() == '?';
  if (compiled.query) pattern.remove_suffix(1);
  compiled.common = !pattern.empty() && pattern[0] == '*';
  compiled.keywords = ParsePattern(pattern);
  return compiled;
}

std::optional<std::size_t> FindHeader(const std::vector<HeaderPattern>& patterns,
                                      const Header& header, std::vector<std::string>& path) {
  auto find = [&](const std::vector<std::string>& mnemonics) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      const auto& p = patterns[i];
      if (p.common == header.common && p.query == header.query &&
          MatchesPattern(p.keywords, mnemonics))
        return i;
    }
    return std::nullopt;
  };
  if (header.common) return find(header.mnemonics);  // common headers leave the path alone
  if (!header.rooted && !path.empty()) {
    std::vector<std::string> relative = path;
    relative.insert(relative.end(), header.mnemonics.begin(), header.mnemonics.end());
    if (const auto found = find(relative)) {
      // After SYST:ERR? the path is SYST, so VERS? is tried as SYST:VERS?; dropping the last node
      // leaves SYST for the next unit.
      relative.pop_back();
      path = std::move(relative);
      return found;
    }
  }
  const auto found = find(header.mnemonics);
  path.assign(header.mnemonics.begin(), header.mnemonics.end() - 1);
  return found;
}

}  // namespace qv::scpi
