// Register configuration parser, and its formatter on what it accepted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/register_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto file = qv::ParseRegisterFile(text, "\"fuzz\"");
  if (!file.ok) return 0;
  const auto again =
      qv::ParseRegisterFile(qv::FormatRegisterFile(file.settings, {"fuzz", "fuzz"}), "again");
  if (!again.ok || again.settings.size() != file.settings.size()) __builtin_trap();
  return 0;
}
