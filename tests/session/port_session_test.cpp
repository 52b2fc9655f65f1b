/*
 * Drives PortSession against recording backends, the simulated chip and a device path that does
 * not exist, and checks what reaches the port, the trace file and the observers. A session is
 * built from SessionOptions, Select chooses the base, and Run binds the port for the length of one
 * action. The register calls inside an action therefore name only a base, and which backend they
 * reach depends on the session whose Run is on the stack. The later cases turn to failures: a
 * flush that fails, options no session can be made with, and a port that never opened.
 */
#include "session/port_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "backends/recording_backend.h"
#include "device/register_io.h"
#include "device/reset_action.h"
#include "device/transaction_text.h"
#include "support/temp_files.h"
#include "support/transactions.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The text is the direction, the address, the register's name where it has one, then the data in
// hex and in bits: 0x20 written to 0x00 reads "W 0x00 RegSetup 20 00100000", while 0x1C is shown
// by its address alone.
TEST(TransactionText, ReadsAsAPersonWouldSayIt) {
  SpiTransaction w;
  w.kind = SpiTransaction::Kind::Write;
  w.address = 0x00;
  w.count = 1;
  w.bytes = {0x20};
  w.complete = true;
  EXPECT_EQ(DescribeTransaction(w), "W 0x00 RegSetup 20 00100000");
  SpiTransaction r = w;
  r.kind = SpiTransaction::Kind::Read;
  r.address = 0x1C;
  r.bytes = {0xA5};
  EXPECT_EQ(DescribeTransaction(r), "R 0x1C A5 10100101");
  // With complete false and no bytes, the direction and address are still given and "cut short"
  // stands where the data would be.
  SpiTransaction cut = w;
  cut.address = 0x07;
  cut.bytes.clear();
  cut.complete = false;
  EXPECT_EQ(DescribeTransaction(cut), "W 0x07 cut short");
  SpiTransaction reset;
  reset.kind = SpiTransaction::Kind::HardwareReset;
  EXPECT_EQ(DescribeTransaction(reset), "HW reset");
  EXPECT_EQ(RegisterLabel(0x16), "0x16 RegSyncCtrl");
}

TEST(PortSession, TraceCarriesEveryOperationAndADecodedCommentAfterEachTransaction) {
  const fs::path path =
      fs::temp_directory_path() / ("qv-session-trace-" + std::to_string(::getpid()));
  {
    SessionOptions options;
    options.backend_name = std::string(kSimulatedBackend);
    options.trace_path = path.string();
    // The session lives in this inner block so that its destructor has run before the trace is
    // opened for reading below.
    PortSession session(options);
    ASSERT_TRUE(session.Select(kLPT1));
    session.Run("write", [] { WriteRegister(kLPT1, 0x05, 0x3C, 2); });
    session.Run("reset", [] { HardwareReset(kLPT1); });
    session.Run("read", [] { ReadRegister(kLPT1, 0x05, 2); });
    session.Run("SW Reset", [] { SoftwareReset(kLPT1, 2); });
  }
  std::ifstream in(path);
  std::vector<PortOp> ops;
  std::vector<std::string> notes;
  std::string previous;
  // Lines that parse as port operations are collected to be decoded again, and the "# " lines,
  // apart from the "port trace" header, are kept as notes. Both views of the same file can then be
  // compared with what was run.
  for (std::string line; std::getline(in, line);) {
    if (auto op = ParsePortOp(line)) {
      ops.push_back(*op);
    } else if (line.rfind("# ", 0) == 0 && line.find("port trace") == std::string::npos) {
      if (line.rfind("# action: ", 0) != 0) {
        // Action headings are exempt because they come before their operations; a decoded note
        // must directly follow a delay line.
        EXPECT_EQ(previous.rfind("delay", 0), 0u) << "a note follows the transaction's last line";
      }
      notes.push_back(line.substr(2));
    }
    previous = line;
  }
  fs::remove(path);
  // The read still returns 0x3C after the hardware reset, so the simulated chip keeps register 5
  // through it. The software reset shows up as a plain write of 0x20 to register 0.
  EXPECT_EQ(test::Transactions(ops), (std::vector<test::Txn>{test::W(5, 0x3C), test::HWReset(),
                                                             test::R(5, 0x3C), test::W(0, 0x20)}));
  EXPECT_EQ(notes, (std::vector<std::string>{"action: write", "W 0x05 3C 00111100", "action: reset",
                                             "HW reset", "action: read", "R 0x05 3C 00111100",
                                             "action: SW Reset",
                                             "W 0x00 RegSetup 20 00100000 SWRESET=1"}));
}

TEST(PortSession, DescribesThePortAndBackendInUse) {
  SessionOptions options;
  options.backend_name = std::string(kSimulatedBackend);
  PortSession session(options);
  ASSERT_TRUE(session.Select(kLPT2));
  EXPECT_EQ(session.Describe(), "LPT2 0x278, simulated PC (nothing attached)");
  // The same session is selected again, so the description must follow the latest base. The
  // simulated chip sits on LPT1 only.
  ASSERT_TRUE(session.Select(kLPT1));
  EXPECT_EQ(session.Describe(), "LPT1 0x378, simulated QV4183");
}

TEST(PortSession, AMissingDeviceLeavesThePortUnusableUntilSimulationIsChosen) {
  SessionOptions options;
  options.backend_values = {{"device", "/nonexistent/parport5"}};
  PortSession session(options);
  EXPECT_FALSE(session.Select(kLPT1));
  EXPECT_FALSE(session.Ready());
  EXPECT_NE(session.Error().message.find("LPT1"), std::string::npos);
  EXPECT_NE(session.Error().message.find("/nonexistent/parport5"), std::string::npos);
  EXPECT_EQ(session.Error().error_number, ENOENT) << "the open's errno, as the backend threw it";
  EXPECT_NE(session.Describe().find("not available"), std::string::npos);
  // No second Select is made: the simulation takes over the base asked for before, although
  // opening it had failed.
  session.UseSimulation();
  EXPECT_TRUE(session.Ready());
  EXPECT_EQ(session.Describe(), "LPT1 0x378, simulated QV4183");
}

TEST(PortSession, ObserversSeeEveryOperationInFrontOfThePort) {
  RecordingBackend port;
  SessionOptions options;
  options.backend = &port;
  PortSession session(options);
  ASSERT_TRUE(session.Select(kLPT1));
  struct Counter : Tap {
    int writes = 0;
    // The comparison adds 1 for an Out and 0 for any other kind of operation.
    void Record(const PortOp& op) override { writes += op.kind == PortOp::Kind::Out; }
  } counter;
  session.AddObserver(&counter);
  session.Run("SW Reset", [] { SoftwareReset(kLPT1, 0); });
  EXPECT_EQ(counter.writes, 38);
  EXPECT_EQ(test::ControlWrites(port.Ops()).size(), 38u);
  // The session was given the address of a local, so the observer is taken off while both still
  // exist. The second reset then doubles the port's count from 38 to 76 and leaves the counter at
  // 38.
  session.RemoveObserver(&counter);
  session.Run("SW Reset", [] { SoftwareReset(kLPT1, 0); });
  EXPECT_EQ(counter.writes, 38);
  EXPECT_EQ(test::ControlWrites(port.Ops()).size(), 76u);
}

TEST(PortSession, TwoSessionsEachReachOnlyTheirOwnPort) {
  RecordingBackend first_port, second_port;
  SessionOptions first_options, second_options;
  first_options.backend = &first_port;
  second_options.backend = &second_port;
  // Held by pointer so that it is made before the second session and outlives it, ending the two
  // in the reverse of the usual nesting risk: the inner one's end must not unbind the outer.
  auto first = std::make_unique<PortSession>(first_options);
  ASSERT_TRUE(first->Select(kLPT1));
  {
    PortSession second(second_options);
    ASSERT_TRUE(second.Select(kLPT2));
    first->Run("a", [] { WriteRegister(kLPT1, 0x01, 0x11, 0); });
    second.Run("b", [] { WriteRegister(kLPT2, 0x02, 0x22, 0); });
  }
  // The second session has ended; the first still reaches its own port.
  first->Run("c", [] { WriteRegister(kLPT1, 0x03, 0x33, 0); });
  EXPECT_EQ(test::Transactions(first_port.Ops()),
            (std::vector<test::Txn>{test::W(1, 0x11), test::W(3, 0x33)}));
  EXPECT_EQ(test::Transactions(second_port.Ops()), (std::vector<test::Txn>{test::W(2, 0x22)}));
  // Outside an action nothing of either session is bound.
  WriteRegister(kLPT1, 0x04, 0x44, 0);
  // Still the two writes from "a" and "c"; the unbound write to 0x04 added nothing.
  EXPECT_EQ(test::Transactions(first_port.Ops()).size(), 2u);
}

TEST(PortSession, TwoSimulatedBoardsKeepTheirOwnStateOnTwoThreads) {
  SessionOptions options;
  options.backend_name = std::string(kSimulatedBackend);
  PortSession a(options), b(options);
  ASSERT_TRUE(a.Select(kLPT1));
  ASSERT_TRUE(b.Select(kLPT1));
  // Each thread runs 20 separate actions, so binding and unbinding overlap between threads. State
  // shared by the two sessions could leave one chip holding the other's value.
  auto fill = [](PortSession& s, std::int16_t value) {
    for (int i = 0; i < 20; ++i) s.Run("w", [=] { WriteRegister(kLPT1, 0x1F, value, 0); });
  };
  std::thread ta(fill, std::ref(a), 0x5A), tb(fill, std::ref(b), 0xC3);
  ta.join();
  tb.join();
  EXPECT_EQ(a.Simulation()->Chip().Peek(0x1F), 0x5A);
  EXPECT_EQ(b.Simulation()->Chip().Peek(0x1F), 0xC3);
}

// An adapter that queues its writes and sends them only when flushed, and
// whose sending fails: the USB transfer at the end of an action.
class FailsOnFlush : public RecordingBackend {
 public:
  // The fault appears only here, so the writes themselves look successful and a session that read
  // Fault before flushing would miss it.
  void Flush() override {
    ++flushes;
    fault = {"sending the queued writes failed: LIBUSB_ERROR_NO_DEVICE", EIO};
  }
  Failure Fault() const override { return fault; }
  int flushes = 0;
  Failure fault;
};

TEST(PortSession, AnAdapterThatFailsOnTheActionsFinalFlushIsAFault) {
  const fs::path dir =
      fs::temp_directory_path() / ("qv-session-flush-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* taps;
    bool trace, vcd;
  };
  // The four rows cover each combination of trace and waveform, since the flush and the fault must
  // pass through whatever is put in front of the adapter.
  for (const auto& c : {Case{"none", false, false}, Case{"trace", true, false},
                        Case{"waveform", false, true}, Case{"trace and waveform", true, true}}) {
    FailsOnFlush adapter;
    SessionOptions options;
    options.backend = &adapter;
    if (c.trace) options.trace_path = (dir / "t").string();
    if (c.vcd) options.vcd_path = (dir / "w.vcd").string();
    PortSession session(options);
    ASSERT_TRUE(session.Select(kLPT1));
    const ActionResult result = session.Run("write", [] { WriteRegister(kLPT1, 0x1F, 0xA5, 1); });
    // An action counts as sent once it has run; the fault is reported beside that, so a caller has
    // to look at both.
    EXPECT_TRUE(result.sent) << c.taps;
    EXPECT_EQ(adapter.flushes, 1) << c.taps;
    EXPECT_EQ(result.fault.message, adapter.fault.message)
        << c.taps << ": the last writes were lost without a word";
    EXPECT_EQ(result.fault.error_number, EIO) << c.taps << ": the fault's errno is lost";
  }
  fs::remove_all(dir);
}

// What a session cannot be made with is thrown as the one Failure: the
// file named with its errno, an unknown row as bad input, and no trace or
// waveform left behind that was made for it.
TEST(PortSession, WhatCannotBeMadeIsThrownAsTheFailureAndLeavesNoFile) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string backend, trace, vcd;
    const char* named;  // in the message
    int error_number;
    bool bad_input;
  };
  // The folder "absent" is never created, so opening a file in it gives ENOENT. The path "made"
  // can be created, which leaves the waveform as the only reason the third case fails.
  const std::string absent = (dir / "absent" / "t").string();
  const std::string made = (dir / "made").string();
  const Case cases[] = {
      {"a trace in a folder that is not there", "simulated", absent, "", "absent/t", ENOENT, false},
      {"a waveform that is a folder", "simulated", "", dir.Path().string(), "waveform file", EISDIR,
       false},
      {"a good trace and a bad waveform", "simulated", made, absent, "absent/t", ENOENT, false},
      {"a row that does not exist", "nosuch", "", "", "\"nosuch\"", 0, true},
  };
  for (const auto& c : cases) {
    SessionOptions options;
    options.backend_name = c.backend;
    options.trace_path = c.trace;
    options.vcd_path = c.vcd;
    try {
      PortSession session(options);
      // Reached only if the constructor returned without throwing.
      ADD_FAILURE() << c.what << ": made";
    } catch (const FailureError& e) {
      const Failure& failure = e.failure();
      EXPECT_EQ(failure.message, e.what()) << c.what;
      EXPECT_NE(failure.message.find(c.named), std::string::npos) << c.what << ": " << e.what();
      EXPECT_EQ(failure.error_number, c.error_number) << c.what << ": " << e.what();
      EXPECT_EQ(failure.bad_content, c.bad_input) << c.what;
    }
    // Checked after every case, though only the third names this path: a trace opened before the
    // waveform failed has to be gone again.
    EXPECT_FALSE(fs::exists(made)) << c.what << ": the trace made for it is left";
  }
}

TEST(PortSession, AnUnusablePortRunsNothing) {
  SessionOptions options;
  options.backend_values = {{"device", "/nonexistent/parport5"}};
  PortSession session(options);
  EXPECT_FALSE(session.Select(kLPT1));
  // Set by the action itself, so it shows that the body was skipped, apart from what the result
  // says.
  bool ran = false;
  const ActionResult result = session.Run("x", [&] { ran = true; });
  EXPECT_FALSE(result.sent);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qv
