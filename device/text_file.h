#pragma once
// Reading the small text files the programs take in (SMEM files,
// configurations, scripts): only regular files (or links to one), never
// more than a cap, and a read error is an error, not an end of file.
// Nothing here throws.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "link/failure.h"

namespace qv {

// Failure: why it could not be read ("it is a folder", "No such file ..."),
// without the file's name, which the caller's message gives.
struct TextRead : Failure {
  bool ok = false;
  std::string content;     // at most the cap
  bool truncated = false;  // the file holds more than the cap
};

// The read(2) the reader calls; tests put one here that fails part way.
using ReadCall = long (*)(int fd, void* buffer, std::size_t count);
long SystemRead(int fd, void* buffer, std::size_t count);

// `path` "-" is standard input.
TextRead ReadTextFile(const std::filesystem::path& path, std::size_t cap,
                      ReadCall read = SystemRead);

// A line as a message quotes it: at most `keep` characters (then "..."),
// control characters and bytes above 0x7E as \xNN.
std::string QuotedLine(std::string_view line, std::size_t keep = 40);

}  // namespace qv
