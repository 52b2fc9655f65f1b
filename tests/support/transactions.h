#pragma once
// Test helpers: a recording backend installed for one test, and recorded
// port operations decoded into register transactions.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "backends/recording_backend.h"
#include "link/port_io.h"
#include "link/spi_decoder.h"

namespace qv::test {

// One decoded transaction as a test states it: 'W', 'R' or 'H' (hardware reset).
struct Txn {
  char dir;
  int reg;
  int byte;

  friend bool operator==(const Txn&, const Txn&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Txn& t);
};

Txn W(int reg, int byte);
Txn R(int reg, int byte);
Txn HWReset();

// Decodes with the shared decoder; fails the test on an incomplete transaction.
std::vector<Txn> Transactions(const std::vector<PortOp>& ops);

// Control-register values written, in order (delays and reads left out).
std::vector<int> ControlWrites(const std::vector<PortOp>& ops);

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPortBackend(&port); }
  void TearDown() override { SetPortBackend(nullptr); }
  std::vector<Txn> Sent() const { return Transactions(port.Ops()); }

  RecordingBackend port;
};

}  // namespace qv::test
