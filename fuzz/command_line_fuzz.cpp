// The command parser of qv4183ctl, words split from any text. Commands are
// parsed only: nothing is run, so no file is written.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "session/command_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    // Keep away from real files: a name is never a path here.
    if (word.find('/') != std::string::npos || word.find('.') != std::string::npos) word = "x";
    words.push_back(word);
  }
  const auto parsed = qv::ParseCommands(words, 0);
  if (!parsed.failure.Failed() && parsed.commands.empty()) __builtin_trap();
  return 0;
}
