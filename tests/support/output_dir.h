#pragma once
// Where tests put what they make for a person to look at (screenshots): the
// build tree, never the working folder or the repository.

#include <string>

namespace qv::test {

inline std::string OutputPath(const std::string& name) {
  return std::string(QV_TEST_OUTPUT_DIR) + "/" + name;
}

}  // namespace qv::test
