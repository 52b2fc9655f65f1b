// Every row's sample call, and the board check, run on the simulated chip
// with default options, must send the port sequence recorded for it: a
// change in how rows are described or dispatched may not change what the
// chip sees. trace_digests.txt holds the SHA-256 of each run's trace file.
//
// To record the digests from another build (one whose sequences are the
// reference): QV_TRACE_CTL=/path/to/qv4183ctl QV_TRACE_DIGESTS_WRITE=FILE.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "session/action_catalogue.h"
#include "session/script_text.h"
#include "support/action_samples.h"
#include "support/shell.h"
#include "support/temp_files.h"

namespace qv {
namespace {

std::map<std::string, std::string> RecordedDigests() {
  std::map<std::string, std::string> digests;
  std::ifstream in(QV_TRACE_DIGESTS);
  std::string name, digest;
  while (in >> name >> digest) digests[name] = digest;
  return digests;
}

// The SHA-256 of the trace of `words` run in `dir`, by `ctl`.
std::string TraceDigest(const std::string& ctl, const test::TempDir& dir,
                        const std::vector<std::string>& words) {
  std::string command = "cd " + ShellWord(dir.Path().string()) + " && rm -f run.trace " +
                        "sample-output && " + ShellWord(ctl) + " --simulate --trace=run.trace";
  for (const auto& w : words) command += " " + ShellWord(w);
  command += " >/dev/null 2>&1; sha256sum < run.trace | cut -d' ' -f1";
  const auto run = test::RunShell(command);
  std::string digest = run.out;
  while (!digest.empty() && digest.back() == '\n') digest.pop_back();
  return digest;
}

TEST(TraceBaseline, EveryRowSendsWhatItSentBefore) {
  const char* other = std::getenv("QV_TRACE_CTL");
  const std::string ctl = other ? other : QV_CTL_BINARY;
  test::TempDir dir;
  test::MakeSampleFiles(dir.Path());
  // Relative names, so that the command lines are the same in any folder.
  const test::SampleFiles files{"sample-smem.txt", "sample.qvregs", "sample-output"};
  std::vector<std::pair<std::string, std::vector<std::string>>> runs{{"check", {"check"}}};
  for (const Action* action : Actions()) {
    runs.emplace_back(std::string(action->name), test::SampleWords(*action, files));
  }
  if (const char* write = std::getenv("QV_TRACE_DIGESTS_WRITE")) {
    std::ofstream out(write);
    for (const auto& [name, words] : runs)
      out << name << " " << TraceDigest(ctl, dir, words) << "\n";
    GTEST_SKIP() << "digests written to " << write;
  }
  const auto recorded = RecordedDigests();
  for (const auto& [name, words] : runs) {
    const auto it = recorded.find(name);
    if (it == recorded.end()) {
      ADD_FAILURE() << name << " has no recorded trace digest; record one from this build";
      continue;
    }
    EXPECT_EQ(TraceDigest(ctl, dir, words), it->second) << name << "'s port sequence changed";
  }
}

}  // namespace
}  // namespace qv
