#pragma once
// One port operation as backends see it, and its one-line text form:
//   out 0x37a 11     in 0x379 127     delay 32767
// (port in 0x-prefixed lower-case hex, values in decimal; '#' starts a comment).
// Other tools read this form: keep it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct PortOp {
  enum class Kind { Out, In, Delay };
  Kind kind;
  std::uint16_t port;  // 0 for a delay
  std::int32_t value;  // written, read, or the delay count

  friend bool operator==(const PortOp&, const PortOp&) = default;
};

std::string FormatPortOp(const PortOp& op);

// nullopt for blank and comment lines; throws std::invalid_argument with the
// reason for anything else that is not a port operation.
std::optional<PortOp> ParsePortOp(std::string_view line);

}  // namespace qv
