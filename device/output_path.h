#pragma once
// Where a file the programs write (a save, the trace, the waveform, the
// simulated chip's state and its lock) really goes, found before anything
// is written:
// - links are followed as the kernel follows them with
//   fs.protected_symlinks=1: in a sticky folder that everyone may write
//   (/tmp), a link is followed only when it belongs to this user or to the
//   folder's owner, so that no other user can send our file elsewhere;
// - a name for what standard output or standard error already writes to
//   (/dev/stdout, /proc/self/fd/1, or the very file it was sent to) is that
//   stream: it is written through the stream, in order with the rest of
//   the output, and never replaced or emptied;
// - a write beyond the file-size limit (ulimit -f) fails like one to a
//   full disk instead of ending the process with SIGXFSZ.
// Nothing here throws.

#include <cstdio>
#include <filesystem>
#include <string>

#include "link/failure.h"

namespace qv {

// Failure: why the name may not be written to (without the name itself).
struct OutputPath : Failure {
  std::filesystem::path file;  // links followed: the name to create, replace or open
  int stream = -1;             // STDOUT_FILENO or STDERR_FILENO when the name is that stream
  bool follow_last = false;    // `file` ends in a link only the kernel can follow (/proc/self/fd/N)
};

OutputPath ResolveOutputPath(const std::filesystem::path& path);

// Where `path` leads, as one text for comparing two names: links followed as
// a write follows them, made absolute and normal, so that "t3", "./t3", a
// link to it and its absolute name agree even before the file exists. A
// standard stream is "/dev/fd/N".
std::string OutputPlace(const std::string& path);

// Makes a write beyond the file-size limit fail with EFBIG instead of
// ending the process, unless the process handles SIGXFSZ itself. Every
// resolve does it; a program whose standard output may be a file calls it
// at start.
void IgnoreFileSizeSignal();

// Opens `target` for writing, made with mode 0666 less the umask when it
// does not exist, never through a link put there after it was resolved.
// `flags` adds O_TRUNC or O_RDWR. A stream gives a duplicate of its
// descriptor. `fd` -1 with the Failure (strerror's text) when it fails.
struct OpenedOutput : Failure {
  int fd = -1;
};
OpenedOutput OpenOutput(const OutputPath& target, int flags);

// Resolves `path` and opens it emptied as a stdio stream (a standard
// stream's duplicate is not emptied); `file` null with the Failure (without
// the name) when it cannot be written.
struct OutputStream : Failure {
  std::FILE* file = nullptr;
};
OutputStream OpenOutputStream(const std::filesystem::path& path);

// Writes all of `size` bytes, through EINTR and short writes; false with
// errno set.
bool WriteFully(int fd, const char* data, std::size_t size);

// strerror(number), with the cause named where strerror's text hides it
// (EFBIG: the file-size limit).
std::string WriteErrorText(int number);
// "`step` failed: TEXT" with the errno that is set now, for a write, flush
// or close that just failed.
Failure WriteFailure(const std::string& step);

}  // namespace qv
