#include "device/chip_save.h"

#include "device/atomic_file.h"
#include "link/port_io.h"

namespace qv {

ChipSave SaveFromChip(const std::filesystem::path& path, std::string_view what,
                      const std::function<std::optional<std::string>()>& read) {
  ChipSave save;
  const std::string cannot = "Cannot save " + std::string(what) + " to " + Quoted(path) + ": ";
  ReplacementFile file(path);
  if (file.Error().Failed()) {
    save.message = cannot + file.Error().message + ".";
    save.error_number = file.Error().error_number;
    return save;
  }
  save.started = true;
  const char* kept = file.ToStream() ? "" : " The file was left as it was.";
  const std::optional<std::string> content = read();
  if (!content) return save;
  if (const Failure fault = CurrentPortBackend().PortFault(); fault.Failed()) {
    // What was read after the port failed is not the chip's.
    save.message = cannot + fault.message + kept;
    save.error_number = fault.error_number;
    return save;
  }
  if (!file.Commit(*content)) {
    save.message = cannot + file.Error().message + "." + kept;
    save.error_number = file.Error().error_number;
    return save;
  }
  save.ok = true;
  return save;
}

}  // namespace qv
