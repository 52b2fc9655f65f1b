#pragma once
// Command scripts (qv4183ctl -f FILE): one command a line, '#' comments,
// blank lines allowed; a word with blanks in it goes in double quotes. The
// whole script is checked before anything is sent, and an error names the
// line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/command_chain.h"

namespace qv {

// The most a script may hold. The whole script is checked before anything
// is sent, so all of it is in memory until it has run.
inline constexpr std::size_t kScriptLimit = 1 << 20;

// A script checked whole, kept for running in a compact form: its text and,
// for each command, where its line starts and what the files it reads held
// when it was checked (each file once however many lines name it), so that
// a long script costs a few bytes a line beyond its text.
class CheckedScript {
 public:
  Failure failure;  // empty when every command parsed

  std::size_t Size() const { return commands_.size(); }
  // The n-th command as the check parsed it, its files as they were read then.
  Invocation Command(std::size_t n) const;
  int Line(std::size_t n) const { return static_cast<int>(commands_[n].line); }

 private:
  friend CheckedScript CheckScriptText(std::string content, const std::string& name,
                                       bool from_standard_input);
  struct Entry {
    std::uint32_t at;          // where its line starts in `text_`
    std::uint32_t line;        // its line number
    std::uint32_t first_file;  // its first file argument in `file_refs_`
  };
  std::string text_;
  std::vector<Entry> commands_;
  // For each file argument, in order: its content in `contents_`; 0 is none
  // (a file an earlier command writes, read at its turn).
  std::vector<std::uint32_t> file_refs_;
  std::vector<std::shared_ptr<const FileContent>> contents_{nullptr};
};

// `path` "-" is standard input.
CheckedScript CheckScript(const std::string& path);
// A script's text; `name` is what messages call it. `from_standard_input`:
// the script was read from standard input, so no command may read it.
CheckedScript CheckScriptText(std::string content, const std::string& name,
                              bool from_standard_input = false);

// The same, every command parsed out (for scripts of the window's size).
ParsedChain ParseScript(const std::string& path);
ParsedChain ParseScriptText(const std::string& content, const std::string& name,
                            bool from_standard_input = false);
// One script line that gives back `words`; nullopt when a word cannot be
// written in a script (it holds a double quote or a line break).
std::optional<std::string> ScriptLine(const std::vector<std::string>& words);

}  // namespace qv
