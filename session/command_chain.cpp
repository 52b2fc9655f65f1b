/*
 * Parses a whole chain of commands and reads their input files before any of them runs, so a bad
 * word or an unreadable file stops the chain early. Parse takes each command's words, converts
 * them and hands the invocation to Prepare, which loads file contents. The parser remembers files
 * written, files read and who took standard input, and Parse does not clear these between calls.
 */
#include "session/command_chain.h"

#include <filesystem>

#include "device/output_path.h"
#include "device/text_file.h"

namespace qv {
std::string HelpLine(const Action& action) {
  std::string line = Usage(action);
  if (!action.note.empty()) line += "  (" + std::string(action.note) + ")";
  return line;
}

// Compares places as OutputPlace gives them, not the paths as typed; written_ holds the same form.
bool ChainParser::WrittenEarlier(const std::string& path) const {
  const std::string canonical = OutputPlace(path);
  for (const auto& w : written_) {
    if (w == canonical) return true;
  }
  return false;
}

Failure ChainParser::Prepare(Invocation& invocation) {
  const Action& action = *invocation.action;
  for (std::size_t i = 0; i < action.arguments.size() && i < invocation.args.size(); ++i) {
    const Argument& argument = action.arguments[i];
    auto* file = std::get_if<FileValue>(&invocation.args[i]);
    if (!file) continue;
    const bool standard = file->path == "-";
    if (argument.kind == ArgKind::FileToWrite) {
      if (!standard) written_.push_back(OutputPlace(file->path));
    } else if (standard && !stdin_reader_.empty()) {
      // Standard input can be read once only, so a second "-" is refused with the name of the
      // command that took it.
      return BadInput("standard input (-) was already read by " + stdin_reader_ +
                      ": it holds nothing more");
    } else if (standard || !WrittenEarlier(file->path)) {
      // A file that an earlier command will write is skipped, since its content does not exist
      // yet. Others are read once for each argument and path as typed, so a repeated command gets
      // the same content. Standard input never enters this cache.
      const auto key = std::make_pair(&argument, file->path);
      if (const auto known = read_.find(key); !standard && known != read_.end()) {
        file->content = known->second;
        continue;
      }
      if (Failure refused = ReadFileArgument(argument, *file); refused.Failed()) return refused;
      if (standard) {
        stdin_reader_ = std::string(action.name);
      } else {
        read_[key] = file->content;
      }
    }
  }
  return {};
}

bool ChainParser::Parse(const std::vector<std::string>& words, std::size_t first,
                        ParsedChain& into) {
  for (std::size_t i = first; i < words.size();) {
    const std::string& name = words[i];
    const Action* action = FindAction(name);
    if (!action) {
      into.failure = BadInput(name == "check" ? "check runs alone: qv4183ctl [options] check"
                                              : "unknown command " + QuotedLine(name));
      return false;
    }
    const std::size_t count = action->arguments.size();
    // The last argument sits at i + count, which must be a valid index: with 4 words, a command at
    // 1 that takes 3 arguments would need index 4 and is refused.
    if (i + count >= words.size()) {
      into.failure = BadInput(name + ": needs " + std::to_string(count) +
                              " argument(s): " + HelpLine(*action));
      return false;
    }
    Invocation invocation{action,
                          {},
                          {words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           words.begin() + static_cast<std::ptrdiff_t>(i + 1 + count)}};
    // The command's name goes before why it was refused.
    const auto refuse = [&](Failure refused) {
      refused.message = name + ": " + refused.message;
      into.failure = std::move(refused);
      return false;
    };
    for (std::size_t a = 0; a < count; ++a) {
      ParsedArgument parsed = ParseArgument(action->arguments[a], invocation.words[a]);
      if (parsed.Failed()) return refuse(std::move(parsed));
      invocation.args.push_back(std::move(parsed.value));
    }
    // Has to follow the loop above, as Prepare looks for files in the converted args. After a
    // refusal, the commands parsed before this one stay in the result.
    if (Failure refused = Prepare(invocation); refused.Failed()) return refuse(std::move(refused));
    into.commands.push_back(std::move(invocation));
    i += 1 + count;
  }
  return true;
}

ParsedChain ParseCommands(const std::vector<std::string>& words, std::size_t first) {
  ParsedChain parsed;
  ChainParser chain;
  // An empty chain parses without failure, so it is refused here; a failure from Parse keeps its
  // own message.
  if (chain.Parse(words, first, parsed) && parsed.commands.empty())
    parsed.failure = BadInput("no command given");
  return parsed;
}

}  // namespace qv
