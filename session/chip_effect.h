#pragma once
// What a row run left on the chip, as far as the row itself can tell from
// its arguments and the values it gave back: registers (or some of their
// bits) it set or read, registers it may have changed to something it
// cannot tell, and SMEM and FMEM locations. A front end that did not run
// the row (a window following another client of a shared board, or a
// script) applies it to what it knew, so it shows a known value or marks
// one the board may no longer hold, and never shows one the board does
// not hold.

#include <cstdint>
#include <optional>
#include <vector>

#include "session/action_catalogue.h"

namespace qv {

// One register: bits in `known` now hold `bits`; bits in `unknown` may
// have changed; the others are as they were.
struct RegisterEffect {
  int address = 0;
  std::uint8_t known = 0;
  std::uint8_t bits = 0;
  std::uint8_t unknown = 0;
  bool read = false;  // the known bits were read from the chip, not written
};

enum class Memory { Smem, Fmem };

// One location now holds `value` (nullopt: may have changed).
struct LocationEffect {
  Memory memory = Memory::Smem;
  int location = 0;
  std::optional<int> value;
};

struct ChipEffect {
  std::vector<RegisterEffect> registers;  // in the order they happened
  std::vector<LocationEffect> locations;

  // Helpers for the rows' effect functions.
  void Wrote(int address, int value) { Bits(address, 0xFF, value); }
  void Read(int address, int value) { Bits(address, 0xFF, value, true); }
  void Bits(int address, int mask, int bits, bool read = false);
  void Unknown(int address, int mask = 0xFF);
  void Location(Memory memory, int location, std::optional<int> value);
  // Every SMEM location may have changed.
  void SmemUnknown();
};

// What the invocation, run with these values, left on the chip. A row that
// changes the chip and declares nothing: every register and SMEM location
// may have changed.
ChipEffect EffectOf(const Invocation& invocation, const ActionValues& values);

// A register after the effect, from what was known of it before (nullopt:
// not known); nullopt when some bit is not known.
std::optional<std::uint8_t> After(const RegisterEffect& effect, std::optional<std::uint8_t> before);

// The bits of a register that the chip reports itself (CALVALID, CALSTAT,
// SYNCALRM; the whole of a read-only register): a write does not set them.
std::uint8_t ChipReportedBits(int address);

}  // namespace qv
