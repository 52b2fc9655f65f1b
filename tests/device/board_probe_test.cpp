#include "device/board_probe.h"

#include <gtest/gtest.h>

#include <functional>

#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "device/register_io.h"
#include "link/lpt_lines.h"

namespace qv {
namespace {

using Verdict = BoardProbe::Verdict;

// What the probe makes of a board in each state: only every register
// reading all ones (or all zeros) is no board; a chip with some registers
// all ones is one.
TEST(BoardProbe, TellsABoardFromAnOpenOrAShortedLine) {
  struct Case {
    const char* name;
    std::function<void(sim::SimulatedPorts&)>
        prepare;      // the simulated board, written through the bus
    bool empty_port;  // nothing attached: reads float high
    bool line_low;    // the data line held low
    Verdict verdict;
  };
  const Case cases[] = {
      {"a chip at power-on", [](auto&) {}, false, false, Verdict::Answers},
      {"a chip whose register 1F reads FF", [](auto&) { WriteRegister(0x378, 0x1F, 0xFF, 1); },
       false, false, Verdict::Answers},
      {"a chip with every free register FF",
       [](auto&) {
         for (int a = 0x03; a <= 0x0D; ++a)
           WriteRegister(0x378, static_cast<std::int16_t>(a), 0xFF, 1);
         for (int a = 0x17; a <= 0x1F; ++a)
           WriteRegister(0x378, static_cast<std::int16_t>(a), 0xFF, 1);
       },
       false, false, Verdict::Answers},
      {"nothing attached", nullptr, true, false, Verdict::AllOnes},
      {"a data line held low", nullptr, false, true, Verdict::AllZeros},
  };
  for (const auto& c : cases) {
    sim::SimulatedPorts board;
    RecordingBackend port;
    if (c.line_low) port.SetReadCallback([](std::uint16_t) { return lpt::StatusWithMiso(false); });
    PortBackend* used = c.prepare ? static_cast<PortBackend*>(&board) : &port;
    PortBinding bound(*used);
    if (c.prepare) c.prepare(board);
    const BoardProbe probe = ProbeBoard(0x378, 1);
    EXPECT_EQ(probe.verdict, c.verdict) << c.name;
    if (c.prepare) {
      EXPECT_EQ(probe.registers[0x1F], board.Chip().Peek(0x1F))
          << c.name << ": what was read is kept";
    }
  }
}

}  // namespace
}  // namespace qv
