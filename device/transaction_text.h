#pragma once
// Decoded transactions as people read them, with the register map's names.

#include <string>

#include "link/spi_decoder.h"

namespace qv {

// "0x0E RegCal", or "0x1C" for a register the map does not name.
std::string RegisterLabel(int address);
// "W 0x00 RegSetup 20 00100000", "R 0x0E RegCal A5 10100101", "HW reset",
// or "W 0x07 cut short" for a transaction that did not complete.
std::string DescribeTransaction(const SpiTransaction& transaction);

}  // namespace qv
