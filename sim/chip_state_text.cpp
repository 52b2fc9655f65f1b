#include "sim/chip_state_text.h"

#include <cstdio>
#include <sstream>

namespace qv::sim {
namespace {

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  char pair[3];
  for (const auto b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

template <std::size_t N>
bool FromHex(const std::string& text, std::array<std::uint8_t, N>& bytes) {
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    unsigned value = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

}  // namespace

std::string FormatChipState(const ChipState& s) {
  return "qv4183-sim-state 1\nregs " + Hex(s.regs) + "\nsmem " + Hex(s.smem) + "\ncalstat " +
         std::to_string(s.calstat) + "\nvalid " + (s.cal_valid ? "1" : "0") + "\nsyncalarm " +
         (s.sync_alarm ? "1" : "0") + "\n";
}

std::optional<ChipState> ParseChipState(std::string_view text, std::string& problem) {
  std::istringstream in{std::string(text)};
  std::string magic, version, key, regs, smem;
  ChipState s;
  int calstat = -1, valid = -1, alarm = -1;
  if (!(in >> magic >> version) || magic != "qv4183-sim-state" || version != "1") {
    problem = "it is not a saved simulated chip (no \"qv4183-sim-state 1\" line)";
    return std::nullopt;
  }
  while (in >> key) {
    if (key == "regs")
      in >> regs;
    else if (key == "smem")
      in >> smem;
    else if (key == "calstat")
      in >> calstat;
    else if (key == "valid")
      in >> valid;
    else if (key == "syncalarm")
      in >> alarm;
    else {
      problem = "unknown entry \"" + key + "\"";
      return std::nullopt;
    }
  }
  if (!FromHex(regs, s.regs) || !FromHex(smem, s.smem) || calstat < 0 || calstat > 3 || valid < 0 ||
      valid > 1 || alarm < 0 || alarm > 1) {
    problem = "an entry is missing or out of range";
    return std::nullopt;
  }
  s.calstat = calstat;
  s.cal_valid = valid == 1;
  s.sync_alarm = alarm == 1;
  return s;
}

}  // namespace qv::sim
