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

bool ChainParser::WrittenEarlier(const std::string& path) const {
  const std::string canonical = OutputPlace(path);
  for (const auto& w : written_) {
    if (w == canonical) return true;
  }
  return false;
}

std::optional<Refusal> ChainParser::Prepare(Invocation& invocation) {
  const Action& action = *invocation.action;
  for (std::size_t i = 0; i < action.arguments.size() && i < invocation.args.size(); ++i) {
    const Argument& argument = action.arguments[i];
    auto* file = std::get_if<FileValue>(&invocation.args[i]);
    if (!file) continue;
    const bool standard = file->path == "-";
    if (argument.kind == ArgKind::FileToWrite) {
      if (!standard) written_.push_back(OutputPlace(file->path));
    } else if (standard && !stdin_reader_.empty()) {
      return Refusal{"standard input (-) was already read by " + stdin_reader_ +
                     ": it holds nothing more"};
    } else if (standard || !WrittenEarlier(file->path)) {
      const auto key = std::make_pair(&argument, file->path);
      if (const auto known = read_.find(key); !standard && known != read_.end()) {
        file->content = known->second;
        continue;
      }
      if (auto refused = ReadFileArgument(argument, *file)) return refused;
      if (standard) {
        stdin_reader_ = std::string(action.name);
      } else {
        read_[key] = file->content;
      }
    }
  }
  return std::nullopt;
}

bool ChainParser::Parse(const std::vector<std::string>& words, std::size_t first,
                        ParsedChain& into) {
  for (std::size_t i = first; i < words.size();) {
    const std::string& name = words[i];
    const Action* action = FindAction(name);
    if (!action) {
      into.error = name == "check" ? "check runs alone: qv4183ctl [options] check"
                                   : "unknown command " + QuotedLine(name);
      return false;
    }
    const std::size_t count = action->arguments.size();
    if (i + count >= words.size()) {
      into.error = name + ": needs " + std::to_string(count) + " argument(s): " + HelpLine(*action);
      return false;
    }
    Invocation invocation{action,
                          {},
                          {words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           words.begin() + static_cast<std::ptrdiff_t>(i + 1 + count)}};
    try {
      for (std::size_t a = 0; a < count; ++a) {
        invocation.args.push_back(ParseArgument(action->arguments[a], invocation.words[a]));
      }
    } catch (const Refusal& refused) {
      into.error = name + ": " + refused.message;
      into.status = refused.status;
      return false;
    }
    if (const auto refused = Prepare(invocation)) {
      into.error = name + ": " + refused->message;
      into.status = refused->status;
      return false;
    }
    into.commands.push_back(std::move(invocation));
    i += 1 + count;
  }
  return true;
}

ParsedChain ParseCommands(const std::vector<std::string>& words, std::size_t first) {
  ParsedChain parsed;
  ChainParser chain;
  if (chain.Parse(words, first, parsed) && parsed.commands.empty())
    parsed.error = "no command given";
  return parsed;
}

}  // namespace qv
