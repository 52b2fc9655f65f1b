#pragma once
// The files one run writes (the trace, the waveform, the simulated chip's
// state, each save's target) must be distinct: two of them on one file
// would garble or replace each other. Saves one after another to one file
// are fine; each replaces the last.

#include <string>
#include <vector>

#include "link/failure.h"
#include "session/action_catalogue.h"

namespace qv {

struct OutputFile {
  std::string what;  // how messages call it: "--trace", "smem-save"
  std::string path;
  bool stream = true;  // open for the whole run (trace, waveform, state); false for a save
};

// Whether `a` and `b` name one file: the same text, the same file through
// links or other spellings, or the same place for a file not made yet.
bool SameFile(const std::string& a, const std::string& b);

// "smem-save and --trace name the same file (t)" for the first two outputs
// that collide (bad input), empty when none do. Two saves may share a file.
Failure CollidingOutputs(const std::vector<OutputFile>& outputs);

// The outputs of `commands`: every file a command replaces ("-" is
// standard output, not a file).
std::vector<OutputFile> SavedFiles(const std::vector<Invocation>& commands);

}  // namespace qv
