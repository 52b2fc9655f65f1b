#pragma once
// Turns a stream of port operations back into SPI transactions, the way a
// logic analyser would: MOSI taken at each SCLK rising edge, MISO at each
// status read, framed by the select line. Shared by the tests, the SPI log
// and the command-line tool.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/port_op.h"

namespace qv {

struct SpiTransaction {
  enum class Kind { Write, Read, HardwareReset };
  Kind kind = Kind::Write;
  std::uint16_t base = 0;           // port base: the control register's address - 2
  int address = 0;                  // register address, 0..31
  int count = 0;                    // bytes the instruction announces, 1..4
  std::vector<std::uint8_t> bytes;  // whole data bytes written or read
  bool complete = false;            // instruction and every announced byte seen

  friend bool operator==(const SpiTransaction&, const SpiTransaction&) = default;
};

class SpiDecoder {
 public:
  using Sink = std::function<void(const SpiTransaction&)>;
  explicit SpiDecoder(Sink sink) : sink_(std::move(sink)) {}
  void Feed(const PortOp& op);

 private:
  void Finish();

  Sink sink_;
  std::int32_t control_ = 3;  // lines assumed at rest before the first write
  bool selected_ = false;
  std::uint16_t base_ = 0;
  std::vector<bool> mosi_;
  std::vector<bool> miso_;
};

std::vector<SpiTransaction> DecodeTransactions(const std::vector<PortOp>& ops);

}  // namespace qv
