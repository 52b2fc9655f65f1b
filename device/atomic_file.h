#pragma once
// Saving a file so that it never lies: the new content becomes the target
// only once it is whole. What "the target" is follows what a user means by
// "save to this name":
// - a symbolic link is followed to the file it names; the link stays;
// - a regular file is replaced atomically (a temporary file beside it,
//   flushed, renamed over it) and keeps its mode, and its owner where the
//   process may set it;
// - a file with more than one hard link, or one that belongs to another
//   user who would lose it, is written in place once the whole content is
//   ready, so that the links and the owner stay;
// - a file without write permission, a folder, a device, a FIFO or a socket
//   is refused before any work is done.
// - a link that another user put in a sticky folder everyone may write is
//   not followed, and the name of what standard output writes to is
//   written through standard output (see output_path.h);
// - "-" is standard output too.
// INT, TERM and HUP that would end the process during a save remove the
// temporary file first; one the process ignores or handles itself is left
// as it is, and the save goes on. A temporary left by a killed save is
// removed by the next save to the same name.

#include <filesystem>
#include <string>

#include "link/failure.h"

namespace qv {

class ReplacementFile {
 public:
  // Checks the target and prepares the write at once, so a target that
  // cannot take the file fails before any device work; see Error(). A file
  // made new gets `new_file_mode` less the umask (0777 for a script that
  // runs as it is); an existing one keeps its mode.
  explicit ReplacementFile(const std::filesystem::path& target, unsigned new_file_mode = 0666);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Empty while all is well; else what is wrong and how to mend it, with
  // the errno behind it.
  const Failure& Error() const { return error_; }
  // The content goes to standard output or standard error, not into a file
  // that could be kept as it was.
  bool ToStream() const { return stream_ >= 0; }

  // Writes, flushes and puts the content in place; false with Error() set,
  // the target as it was.
  bool Commit(const std::string& content);

 private:
  bool Fail(const char* step);
  bool WriteAll(int fd, const std::string& content);

  std::filesystem::path target_;  // the file itself, links followed
  std::string temp_;
  int fd_ = -1;
  int stream_ = -1;  // the standard stream the content goes to, instead of a file
  bool in_place_ = false;
  bool guarded_ = false;    // counted among the saves the signal handlers cover
  bool installed_ = false;  // this save installed them
  bool exists_ = false;
  unsigned mode_ = 0;
  unsigned uid_ = 0, gid_ = 0;
  Failure error_;
};

// "\"path\"" for messages.
std::string Quoted(const std::filesystem::path& path);

}  // namespace qv
