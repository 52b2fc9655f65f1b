#include "session/command_script.h"

#include "device/atomic_file.h"
#include "device/text_file.h"

namespace qv {
namespace {

constexpr std::size_t kScriptLimit = 1 << 20;

// Words of one line; false when a quote is left open.
bool Words(const std::string& line, std::vector<std::string>& words) {
  std::string word;
  bool in_word = false, quoted = false;
  for (const char c : line) {
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        word += c;
    } else if (c == '"') {
      quoted = in_word = true;
    } else if (c == '#') {
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return !quoted;
}

}  // namespace

ParsedChain ParseScript(const std::string& path) {
  const std::string name = path == "-" ? std::string("standard input") : Quoted(path);
  const TextRead read = ReadTextFile(path, kScriptLimit);
  if (!read.ok || read.truncated) {
    ParsedChain parsed;
    parsed.error = "cannot read the script " + name + ": " +
                   (read.ok ? "it is larger than 1 MiB" : read.message);
    parsed.status = read.ok ? 2 : 1;
    return parsed;
  }
  return ParseScriptText(read.content, name, path == "-");
}

ParsedChain ParseScriptText(const std::string& content, const std::string& name,
                            bool from_standard_input) {
  ParsedChain parsed;
  ChainParser chain;
  if (from_standard_input) chain.StandardInputTaken("the script (-f -)");
  std::size_t at = 0;
  for (int number = 1; at < content.size(); ++number) {
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> words;
    if (!Words(line, words)) {
      parsed.error =
          "script " + name + ", line " + std::to_string(number) + ": a quote is not closed";
      return parsed;
    }
    if (words.empty()) continue;
    ParsedChain one;
    bool ok = chain.Parse(words, 0, one);
    if (ok && one.commands.size() > 1) {
      one.error = "one command a line (" + std::string(one.commands[1].action->name) + " follows " +
                  std::string(one.commands[0].action->name) + ")";
      ok = false;
    }
    for (auto& command : one.commands) {
      parsed.commands.push_back(std::move(command));
      parsed.lines.push_back(number);
    }
    if (!ok) {
      parsed.error = "script " + name + ", line " + std::to_string(number) + ": " + one.error;
      parsed.status = one.status;
      parsed.commands.clear();
      parsed.lines.clear();
      return parsed;
    }
  }
  if (parsed.commands.empty()) parsed.error = "the script " + name + " holds no command";
  return parsed;
}

std::optional<std::string> ScriptLine(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    if (word.find_first_of("\"\n") != std::string::npos) return std::nullopt;
    const bool plain = !word.empty() && word.find_first_of(" \t\r#") == std::string::npos;
    line += (line.empty() ? "" : " ") + (plain ? word : "\"" + word + "\"");
  }
  return line;
}

}  // namespace qv
