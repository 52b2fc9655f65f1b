#include "link/port_op.h"

#include <charconv>
#include <stdexcept>

#include "link/trim.h"

namespace qv {
namespace {

std::string_view NextWord(std::string_view& rest) {
  rest = Trim(rest);
  const auto end = rest.find_first_of(" \t");
  const auto word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

std::int32_t Number(std::string_view word, int base, std::string_view line) {
  std::int32_t value = 0;
  const auto* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
  if (word.empty() || ec != std::errc() || ptr != end) {
    throw std::invalid_argument("bad number '" + std::string(word) + "' in '" + std::string(line) +
                                "'");
  }
  return value;
}

std::uint16_t PortNumber(std::string_view word, std::string_view line) {
  if (!word.starts_with("0x")) {
    throw std::invalid_argument("port must be 0x-prefixed hex in '" + std::string(line) + "'");
  }
  const auto value = Number(word.substr(2), 16, line);
  if (value > 0xFFFF)
    throw std::invalid_argument("port out of range in '" + std::string(line) + "'");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string FormatPortOp(const PortOp& op) {
  // A long action records hundreds of thousands of these: no printf.
  char text[40];
  char* at = text;
  auto put = [&](std::string_view word) {
    for (const char c : word) *at++ = c;
  };
  if (op.kind == PortOp::Kind::Delay) {
    put("delay ");
  } else {
    put(op.kind == PortOp::Kind::Out ? "out 0x" : "in 0x");
    at = std::to_chars(at, text + sizeof text, op.port, 16).ptr;
    *at++ = ' ';
  }
  at = std::to_chars(at, text + sizeof text, op.value).ptr;
  return std::string(text, at);
}

std::optional<PortOp> ParsePortOp(std::string_view line) {
  std::string_view rest = Trim(line);
  if (rest.empty() || rest.front() == '#') return std::nullopt;
  const auto verb = NextWord(rest);
  PortOp op{PortOp::Kind::Delay, 0, 0};
  if (verb == "out" || verb == "in") {
    op.kind = verb == "out" ? PortOp::Kind::Out : PortOp::Kind::In;
    op.port = PortNumber(NextWord(rest), line);
    op.value = Number(NextWord(rest), 10, line);
  } else if (verb == "delay") {
    op.value = Number(NextWord(rest), 10, line);
  } else {
    throw std::invalid_argument("unknown operation '" + std::string(verb) + "' in '" +
                                std::string(line) + "'");
  }
  if (!Trim(rest).empty()) {
    throw std::invalid_argument("trailing text in '" + std::string(line) + "'");
  }
  return op;
}

}  // namespace qv
