// The saved simulated chip: any text parses or is refused, and what parses
// formats back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/chip_state_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  const auto state =
      qv::sim::ParseChipState(std::string_view(reinterpret_cast<const char*>(data), size), problem);
  if (!state) return 0;
  const std::string text = qv::sim::FormatChipState(*state);
  const auto again = qv::sim::ParseChipState(text, problem);
  if (!again || qv::sim::FormatChipState(*again) != text) __builtin_trap();
  return 0;
}
