#pragma once
// Does a board answer? Reads every register, and when the values vary,
// writes two patterns to RegMemData and reads them back. RegMemData only
// holds the byte for the next memory command, and every memory command
// writes it anew first, so the test leaves nothing behind that the chip
// keeps; its value is restored all the same.

#include <array>
#include <cstdint>

#include "link/delay.h"

namespace qv {

struct BoardProbe {
  enum class Verdict { Answers, AllOnes, AllZeros, NoEcho };
  Verdict verdict = Verdict::AllOnes;
  std::array<std::uint8_t, 32> registers{};
  std::uint8_t wrote = 0, read_back = 0;  // the pattern that did not come back (NoEcho)
};

BoardProbe ProbeBoard(std::int16_t base, std::int16_t delay = SPIDelay);

}  // namespace qv
