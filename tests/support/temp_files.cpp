#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
  for (auto& c : name) {
    if (c == '/') c = '-';
  }
  path_ = fs::temp_directory_path() / ("qv-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, ec);
  fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<PortOp> TraceOps(const fs::path& path) {
  std::ifstream in(path);
  std::vector<PortOp> ops;
  for (std::string line; std::getline(in, line);) {
    if (auto op = ParsePortOp(line)) ops.push_back(*op);
  }
  return ops;
}

std::vector<std::string> TraceComments(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> comments;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) == 0) comments.push_back(line.substr(2));
  }
  return comments;
}

}  // namespace qv::test
