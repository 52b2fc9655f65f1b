#pragma once
// The one way a file is saved from the chip (SMEM files, configurations):
// the target is checked before anything is read, the chip is read and the
// content formatted, and the content replaces the file whole, unless the
// port failed on the way.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/failure.h"

namespace qv {

// Failure: what went wrong; empty when ok or when `read` stopped.
struct ChipSave : Failure {
  bool started = false;  // the target could take the file, so the chip was read
  bool ok = false;       // the file now holds the new content
};

// `read` reads the chip and gives the file's content, or nullopt when it
// stopped (the file is then left as it was). `what` names the content in
// messages: "SMEM", "the configuration".
ChipSave SaveFromChip(const std::filesystem::path& path, std::string_view what,
                      const std::function<std::optional<std::string>()>& read);

}  // namespace qv
