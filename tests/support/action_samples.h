#pragma once
// Words for every argument of a catalogue row that the row accepts, taken
// from the argument's own type and range, so a test can run each row.

#include <filesystem>
#include <string>
#include <vector>

#include "session/action_catalogue.h"

namespace qv::test {

// Files a sample may name: a good SMEM file, a good configuration, and a
// path a sample may replace.
struct SampleFiles {
  std::filesystem::path smem, configuration, output;
};
// Writes the two good files into `dir`.
SampleFiles MakeSampleFiles(const std::filesystem::path& dir);

// The row's name and one accepted word per argument.
std::vector<std::string> SampleWords(const Action& action, const SampleFiles& files);

}  // namespace qv::test
