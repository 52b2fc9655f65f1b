#pragma once
// A chain of commands in qv4183ctl's words ("reg-write 1f a5 reg-read 1f"),
// parsed whole before the port is touched: every argument checked, and
// every file the chain reads read and checked too, unless an earlier
// command of the chain writes it (that one is read when its turn comes).

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/action_catalogue.h"

namespace qv {

struct ParsedChain {
  std::vector<Invocation> commands;
  std::vector<int> lines;  // a script's line of each command (empty for words)
  Failure failure;         // empty when every command parsed
};

// Parses commands, keeping track of the files earlier commands write.
class ChainParser {
 public:
  // Parses words[first..] into `into`; false with into.failure set.
  bool Parse(const std::vector<std::string>& words, std::size_t first, ParsedChain& into);
  // Reads the files `invocation` reads (unless an earlier command wrote
  // them) and notes the ones it writes; why not when a file is not usable
  // (empty when all are). For invocations built from values (Python, the
  // window).
  Failure Prepare(Invocation& invocation);
  bool WrittenEarlier(const std::string& path) const;
  // Standard input was read already by `reader` ("the script (-f -)"): a
  // file "-" is then refused, for it would read nothing.
  void StandardInputTaken(std::string reader) { stdin_reader_ = std::move(reader); }

 private:
  std::vector<std::string> written_;
  std::string stdin_reader_;  // who read standard input; empty while no one has
  // What each file held when first read, for the commands that name it
  // again (a long script loading one file at every line reads it once).
  std::map<std::pair<const Argument*, std::string>, std::shared_ptr<const FileContent>> read_;
};

// Parses words from `first` on into commands (a whole chain).
ParsedChain ParseCommands(const std::vector<std::string>& words, std::size_t first);

// The --help line of an action: "reg-read ADDR  (hex 00..1F; prints two hex digits)".
std::string HelpLine(const Action& action);

}  // namespace qv
