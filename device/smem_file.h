#pragma once
// The SMEM file: locations 1..132, one value a line, " value \r\n".
// A load checks the whole file before the first device write; a save writes
// a temporary file beside the target and renames it over the target only
// when it is complete, so a good file is never left half written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/delay.h"
#include "link/failure.h"

namespace qv {

inline constexpr int kSmemFileLocations = 132;
// A valid line is a 16-bit decimal between blanks; anything longer is not one.
inline constexpr std::size_t kSmemLineLimit = 64;
// What a reader takes of a file: room for 133 lines of the longest kind with
// their CR LF, so the 132 that are read arrive whole however long each may be.
inline constexpr std::size_t kSmemReadLimit = (kSmemFileLocations + 1) * (kSmemLineLimit + 2);

// Told each location (1..132) just before it is read or written; false stops
// the transfer there, between two locations. Null: no one is told.
using SmemProgress = std::function<bool(int location)>;

// Failure: what went wrong, naming the file (and line); bad_content: the
// file opened but a line is not a value.
struct SmemFileResult : Failure {
  bool ok = false;
  bool started = false;    // the checks passed and the transfer reached the device
  bool cancelled = false;  // stopped by the progress callback (`locations` says how far)
  int locations = 0;       // how many locations were read or written
};

std::string FormatSmemFile(const std::vector<std::int16_t>& values);

// Failure: bad_content is false when the file could not be read at all.
struct SmemParse : Failure {
  bool ok = false;
  std::vector<std::int16_t> values;  // at most 132
};
// Lines end in CR LF or LF, the last one may have no end; only the first 132
// lines are read. `name` is used in messages. `truncated`: the content is
// the first part of a longer file.
SmemParse ParseSmemFile(std::string_view content, const std::string& name, bool truncated = false);
// Reads (a regular file, at most kSmemReadLimit bytes) and parses `path`.
SmemParse ReadSmemFile(const std::filesystem::path& path);
// The whole text of a file read elsewhere (an upload), taken as ReadSmemFile
// takes a file: its first kSmemReadLimit bytes.
SmemParse ParseSmemText(std::string_view text, const std::string& name);

// Reads SMEM 1..132 and replaces `path` with them.
SmemFileResult SaveSmemToFile(std::int16_t base, const std::filesystem::path& path,
                              const SmemProgress& progress, std::int16_t delay = SPIDelay);
// Writes checked values to SMEM from location 1 (the device half of a load).
SmemFileResult WriteSmemValues(std::int16_t base, const std::vector<std::int16_t>& values,
                               const SmemProgress& progress, std::int16_t delay = SPIDelay);

struct SmemDifference {
  int location;
  int file;  // the value as the file gives it (a write would saturate it to 0..255)
  int chip;
};
// Reads SMEM 1..n (n = the values given) and returns each location that
// does not hold what a load of these values would have stored.
// What a load stopped after `written` of `total` locations has done: "SMEM
// locations 1..4 were written, 5..132 were not."
std::string SmemWrittenSoFar(int written, int total);

std::vector<SmemDifference> VerifySmemValues(std::int16_t base,
                                             const std::vector<std::int16_t>& values,
                                             const SmemProgress& progress,
                                             std::int16_t delay = SPIDelay);

}  // namespace qv
