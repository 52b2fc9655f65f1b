#include "device/board_probe.h"

#include <algorithm>

#include "device/register_io.h"
#include "device/register_map.h"

namespace qv {
namespace {

std::uint8_t Read(std::int16_t base, int address, std::int16_t delay) {
  return ReadByte(base, static_cast<std::int16_t>(address), delay);
}

}  // namespace

BoardProbe ProbeBoard(std::int16_t base, std::int16_t delay) {
  BoardProbe probe;
  for (int a = 0; a < reg::kRegisterCount; ++a)
    probe.registers[static_cast<std::size_t>(a)] = Read(base, a, delay);
  const auto& r = probe.registers;
  if (std::all_of(r.begin(), r.end(), [](auto v) { return v == 0xFF; })) {
    probe.verdict = BoardProbe::Verdict::AllOnes;
    return probe;
  }
  if (std::all_of(r.begin(), r.end(), [](auto v) { return v == 0x00; })) {
    probe.verdict = BoardProbe::Verdict::AllZeros;
    return probe;
  }
  const std::uint8_t original = r[reg::RegMemData];
  probe.verdict = BoardProbe::Verdict::Answers;
  for (const std::uint8_t pattern : {std::uint8_t{0xA5}, std::uint8_t{0x5A}}) {
    WriteRegister(base, reg::RegMemData, pattern, delay);
    const std::uint8_t back = Read(base, reg::RegMemData, delay);
    if (back != pattern && probe.verdict == BoardProbe::Verdict::Answers) {
      probe.verdict = BoardProbe::Verdict::NoEcho;
      probe.wrote = pattern;
      probe.read_back = back;
    }
  }
  WriteRegister(base, reg::RegMemData, original, delay);
  return probe;
}

}  // namespace qv
