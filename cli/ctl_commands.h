#pragma once
// The commands of qv4183ctl, parsed whole before the port is touched: every
// argument checked, and every file the chain reads read and checked too
// (unless an earlier command of the chain writes it; that one is read when
// its turn comes). Each command calls the same device function as the
// panel action it is named after.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qv::ctl {

// What a command reports: lines for people, members for --json.
struct Output {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> members;  // key, JSON value
  void Line(std::string text) { lines.push_back(std::move(text)); }
  void Member(std::string key, std::string json) { members.emplace_back(std::move(key), std::move(json)); }
};

// Where a command runs and reports.
struct CommandIo {
  std::int16_t base;
  std::int16_t delay;
  std::ostream& err;
  Output& output;
  std::string port;     // the session's description, for file headers
  std::string program;  // "qv4183ctl 1.0.0"
};

// What a command's run reports: 0 done, 1 a port or file error (or, for a
// comparison, a difference found), 2 bad input.
using Run = std::function<int(const CommandIo& io)>;

struct Command {
  std::string name;
  std::vector<std::string> args;
  Run run;
};

struct Parsed {
  std::vector<Command> commands;
  std::string error;  // empty when every command parsed
  int status = 2;     // 2 bad input, 1 a file that cannot be read
};

// Parses commands, keeping track of the files earlier commands write.
class ChainParser {
 public:
  // Parses words[first..] into `into`; false with into.error set.
  bool Parse(const std::vector<std::string>& words, std::size_t first, Parsed& into);
  // Notes that a command of the chain writes `path`.
  void Writes(const std::string& path);
  bool WrittenEarlier(const std::string& path) const;

 private:
  std::vector<std::string> written_;
};

// Parses words from `first` on into commands (a whole chain).
Parsed ParseCommands(const std::vector<std::string>& words, std::size_t first);

// One line per command for --help.
std::string CommandHelp();

}  // namespace qv::ctl
