// SMEM file parser: any bytes, whole or as the start of a longer file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/smem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto parse = qv::ParseSmemFile(text, "\"fuzz\"", data[0] & 1);
  if (parse.ok && parse.values.size() > qv::kSmemFileLocations) __builtin_trap();
  return 0;
}
