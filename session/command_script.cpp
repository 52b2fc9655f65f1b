#include "session/command_script.h"

#include <map>

#include "device/atomic_file.h"
#include "device/text_file.h"

namespace qv {
namespace {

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

CheckedScript CheckScript(const std::string& path) {
  const std::string name = path == "-" ? std::string("standard input") : Quoted(path);
  TextRead read = ReadTextFile(path, kScriptLimit);
  if (!read.ok || read.truncated) {
    CheckedScript checked;
    checked.failure = read;  // a script too large is bad input, with no errno
    if (read.ok) checked.failure = BadInput("it is larger than 1 MiB");
    checked.failure.message = "cannot read the script " + name + ": " + checked.failure.message;
    return checked;
  }
  return CheckScriptText(std::move(read.content), name, path == "-");
}

CheckedScript CheckScriptText(std::string content, const std::string& name,
                              bool from_standard_input) {
  CheckedScript checked;
  checked.text_ = std::move(content);
  const std::string& text = checked.text_;
  ChainParser chain;
  if (from_standard_input) chain.StandardInputTaken("the script (-f -)");
  std::map<const FileContent*, std::uint32_t> known;
  auto fail = [&](int number, Failure why) {
    CheckedScript failed;
    failed.failure = std::move(why);
    failed.failure.message =
        "script " + name + ", line " + std::to_string(number) + ": " + failed.failure.message;
    return failed;
  };
  std::size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    const std::size_t start = at;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    at = end + 1;
    std::vector<std::string> words;
    if (!Words(text.substr(start, end - start), words))
      return fail(number, BadInput("a quote is not closed"));
    if (words.empty()) continue;
    ParsedChain one;
    if (!chain.Parse(words, 0, one)) return fail(number, one.failure);
    if (one.commands.size() > 1) {
      return fail(number,
                  BadInput("one command a line (" + std::string(one.commands[1].action->name) +
                           " follows " + std::string(one.commands[0].action->name) + ")"));
    }
    checked.commands_.push_back({static_cast<std::uint32_t>(start),
                                 static_cast<std::uint32_t>(number),
                                 static_cast<std::uint32_t>(checked.file_refs_.size())});
    for (const ArgValue& value : one.commands[0].args) {
      const auto* file = std::get_if<FileValue>(&value);
      if (!file) continue;
      std::uint32_t ref = 0;
      if (file->content) {
        auto [place, added] = known.try_emplace(
            file->content.get(), static_cast<std::uint32_t>(checked.contents_.size()));
        if (added) checked.contents_.push_back(file->content);
        ref = place->second;
      }
      checked.file_refs_.push_back(ref);
    }
  }
  if (checked.commands_.empty())
    checked.failure = BadInput("the script " + name + " holds no command");
  return checked;
}

Invocation CheckedScript::Command(std::size_t n) const {
  const Entry& entry = commands_[n];
  std::size_t end = text_.find('\n', entry.at);
  if (end == std::string::npos) end = text_.size();
  std::vector<std::string> words;
  Words(text_.substr(entry.at, end - entry.at), words);
  // The words parsed when the script was checked: they parse the same now.
  Invocation invocation{FindAction(words[0]), {}, {words.begin() + 1, words.end()}};
  std::uint32_t file = entry.first_file;
  for (std::size_t a = 0; a < invocation.words.size(); ++a) {
    invocation.args.push_back(
        ParseArgument(invocation.action->arguments[a], invocation.words[a]).value);
    if (auto* value = std::get_if<FileValue>(&invocation.args.back()))
      value->content = contents_[file_refs_[file++]];
  }
  return invocation;
}

namespace {

ParsedChain Expanded(const CheckedScript& checked) {
  ParsedChain parsed;
  parsed.failure = checked.failure;
  if (checked.failure.Failed()) return parsed;
  for (std::size_t n = 0; n < checked.Size(); ++n) {
    parsed.commands.push_back(checked.Command(n));
    parsed.lines.push_back(checked.Line(n));
  }
  return parsed;
}

}  // namespace

ParsedChain ParseScript(const std::string& path) {
  return Expanded(CheckScript(path));
}

ParsedChain ParseScriptText(const std::string& content, const std::string& name,
                            bool from_standard_input) {
  return Expanded(CheckScriptText(content, name, from_standard_input));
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
