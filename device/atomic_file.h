#pragma once
// A file that replaces its target only once it is whole: written beside the
// target under a temporary name, flushed to disk, then renamed over it. A
// failure at any step leaves the target as it was and removes the
// temporary file.

#include <filesystem>
#include <string>

namespace qv {

class ReplacementFile {
 public:
  // Creates the temporary file at once, so a folder that cannot take the
  // file fails before any work is done; see Error().
  explicit ReplacementFile(const std::filesystem::path& target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Empty while all is well; else what failed and why.
  const std::string& Error() const { return error_; }

  // Writes, flushes and renames over the target; false with Error() set.
  bool Commit(const std::string& content);

 private:
  bool Fail(const char* step);
  unsigned TargetMode() const;

  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  std::string error_;
};

// "\"path\"" for messages.
std::string Quoted(const std::filesystem::path& path);

}  // namespace qv
