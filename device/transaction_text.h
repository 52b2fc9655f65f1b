#pragma once
// Decoded transactions as people read them, with the register table's names.

#include <string>

#include "link/spi_decoder.h"

namespace qv {

// "0x0E RegCal", or "0x1C" for a register the table does not name.
std::string RegisterLabel(int address);
// "W 0x00 RegSetup 20 00100000", "R 0x0E RegCal A5 10100101", "HW reset",
// or "W 0x07 cut short" for a transaction that did not complete. With
// `fields`, a whole transaction of a named register is followed by its
// non-zero fields: "W 0x00 RegSetup 20 00100000 SWRESET=1".
std::string DescribeTransaction(const SpiTransaction& transaction, bool fields = false);
// The fields of the transaction's byte, all of them ("" when there are none).
std::string TransactionFields(const SpiTransaction& transaction);

}  // namespace qv
