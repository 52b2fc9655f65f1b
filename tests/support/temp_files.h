#pragma once
// Scratch files for tests: a folder removed with everything in it when the
// test ends, a whole file read back, and a trace file's port operations.

#include <filesystem>
#include <string>
#include <vector>

#include "link/port_op.h"

namespace qv::test {

class TempDir {
 public:
  TempDir();  // named after the running test, unique to the process
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
// The operations of a trace file, comments left out.
std::vector<PortOp> TraceOps(const std::filesystem::path& path);
// The '#' comment lines of a trace file without their "# ".
std::vector<std::string> TraceComments(const std::filesystem::path& path);

}  // namespace qv::test
