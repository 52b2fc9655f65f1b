/*
 * Finds output files of one run that would land on the same file. SavedFiles gathers the save
 * targets from the parsed commands, CollidingOutputs compares pairs from a list of outputs, and
 * SameFile decides each pair, going from the cheapest test to the file system.
 */
#include "session/output_files.h"

#include <filesystem>

#include "device/output_path.h"
#include "device/text_file.h"

namespace qv {
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // A file not made yet makes equivalent() set `ec` and return false instead of throwing, so
  // places are compared last.
  return OutputPlace(a) == OutputPlace(b);
}

Failure CollidingOutputs(const std::vector<OutputFile>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = 0; j < outputs.size(); ++j) {
      const OutputFile &a = outputs[i], &b = outputs[j];
      // Each pair once, a save named first; two saves never collide.
      if (!b.stream || (a.stream && j <= i) || a.what == b.what) continue;
      if (SameFile(a.path, b.path)) {
        return BadInput(a.what + " and " + b.what + " name the same file (" +
                        QuotedLine(b.path, 80) + ")");
      }
    }
  }
  return {};
}

std::vector<OutputFile> SavedFiles(const std::vector<Invocation>& commands) {
  std::vector<OutputFile> saved;
  for (const auto& command : commands) {
    // Both sizes bound the loop, since a command may carry fewer values than its row has
    // arguments.
    for (std::size_t i = 0; i < command.action->arguments.size() && i < command.args.size(); ++i) {
      if (command.action->arguments[i].kind != ArgKind::FileToWrite) continue;
      const std::string& path = std::get<FileValue>(command.args[i]).path;
      if (path != "-") saved.push_back({std::string(command.action->name), path, false});
    }
  }
  return saved;
}

}  // namespace qv
