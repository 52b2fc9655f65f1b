// One contract every port backend keeps: it opens, takes the link's writes,
// answers status reads with bit 7 as the device output, reports a fault
// once something fails, and lets go of the port when it is closed.

#include <gtest/gtest.h>
#include <libusb.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "backends/ftdi_backend.h"
#include "backends/ppdev_backend.h"
#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "device/register_io.h"
#include "link/lpt_lines.h"
#include "session/backend_table.h"
#include "support/emulated_adapter.h"
#include "support/fake_ppdev.h"

namespace qv {
namespace {

// The adapter of the test now running. The lambdas in the tables below are made before any fixture
// exists, so they reach the adapter through this pointer when they are called; it is set only
// between SetUp and TearDown.
test::EmulatedAdapter* adapter = nullptr;

// One backend with the hooks the contract needs. The name also becomes the last part of the test's
// name, so it must keep to characters GoogleTest allows there.
struct BackendCase {
  const char* name;
  // Called inside the test body, once the fakes are in place; the caller owns the backend it
  // returns.
  std::function<std::unique_ptr<PortBackend>()> open;
  // Makes the next port access fail; null for a backend that cannot fail.
  std::function<void()> break_port;
  // Whether the port has been let go of (after the backend is destroyed).
  std::function<bool()> released;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const BackendCase& c, std::ostream* os) {
  *os << c.name;
}

// The fake kernel and the fake adapter, put in place for one test.
class WithFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    test::kernel = &kernel_;
    adapter = &adapter_;
  }
  // Clears the pointers before the fixture's members are destroyed, so that no later test can
  // reach a fake that is gone.
  void TearDown() override {
    test::kernel = nullptr;
    adapter = nullptr;
  }
  // GoogleTest builds a new fixture for each test, so recorded calls and armed failures do not
  // carry over from one backend to the next.
  test::FakeKernel kernel_;
  test::EmulatedAdapter adapter_;
};

// Takes WithParamInterface rather than TestWithParam: the latter is itself a Test, and WithFakes
// already brings that base.
class BackendContract : public WithFakes, public ::testing::WithParamInterface<BackendCase> {};

// The contract itself, for a backend just opened.
void KeepsTheContract(std::unique_ptr<PortBackend> backend, const std::function<void()>& break_port,
                      const std::function<bool()>& released) {
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->Fault().message, "");
  {
    // The register functions take no backend argument; the binding leads their port accesses to
    // this one. Its scope closes before the backend is destroyed below, because it was given a
    // reference to it.
    PortBinding bound(*backend);
    WriteRegister(0x378, 0x1F, 0xA5, 0);
    const std::string read = ReadRegister(0x378, 0x1F, 0);
    ASSERT_EQ(read.size(), 8u);
    // Only the form of the answer is checked here, eight binary digits. Whether a written value
    // comes back is left to the simulated board's own test at the end.
    for (char bit : read) EXPECT_TRUE(bit == '0' || bit == '1') << read;
  }
  const auto status = backend->Read(0x379);
  // Two helpers decode the same status value, one to a character and one to a level; they must
  // agree whatever was read.
  EXPECT_EQ(lpt::StatusBit(static_cast<std::int16_t>(status)), lpt::MisoLevel(status) ? '1' : '0');
  EXPECT_EQ(backend->Fault().message, "") << "nothing failed yet";
  if (break_port) {
    break_port();
    // A backend may hold writes back, so the failure need not show at the write itself; Fault is
    // looked at only after the flush.
    backend->Write(0x37A, lpt::kIdle);
    backend->Flush();  // what the session does at the end of every action
    EXPECT_NE(backend->Fault().message, "") << "a failed access is reported";
    // Kept as a copy, so that the read on the broken port below has something to be compared with.
    const Failure first = backend->Fault();
    backend->Read(0x379);
    EXPECT_EQ(backend->Fault().message, first.message) << "the first fault is kept";
    EXPECT_EQ(backend->Fault().error_number, first.error_number) << "with its errno";
  }
  // The destructor has to let go of the port, so it must run before `released` looks at what the
  // fake recorded.
  backend.reset();
  if (released) {
    EXPECT_TRUE(released());
  }
}

TEST_P(BackendContract, OpensWritesReadsFaultsAndCloses) {
  const auto& c = GetParam();
  KeepsTheContract(c.open(), c.break_port, c.released);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, BackendContract,
    ::testing::Values(
        BackendCase{"Ppdev",
                    [] {
                      return std::unique_ptr<PortBackend>(
                          PpdevBackend::Open(0x378, "/dev/parport0", test::kFake));
                    },
                    [] {
                      // The contract's failing write goes to 0x37A, the control register at base +
                      // 2, so the control request is the one to break.
                      test::kernel->fail_request = PPWCONTROL;
                      test::kernel->fail_errno = ENODEV;
                    },
                    [] {
                      // The close must be the last call recorded, so a request made after it fails
                      // too; the empty check comes first because back() needs an element.
                      return !test::kernel->calls.empty() &&
                             test::kernel->calls.back() == "close 42";
                    }},
        BackendCase{"Ftdi",
                    [] {
                      // The factory is asked for when the test runs, not when the table is built,
                      // since `adapter` is still null then.
                      return std::unique_ptr<PortBackend>(
                          FtdiBackend::Open(0x378, "", FtdiPins{}, 0, adapter->Factory()));
                    },
                    [] { adapter->emulator.FailWrite(1, LIBUSB_ERROR_NO_DEVICE, true); },
                    [] { return !adapter->emulator.IsOpen() && adapter->calls.back() == "close"; }},
        BackendCase{"Simulated",
                    [] { return std::unique_ptr<PortBackend>(new sim::SimulatedPorts); }, nullptr,
                    nullptr},
        BackendCase{"Recording", [] { return std::unique_ptr<PortBackend>(new RecordingBackend); },
                    nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Every row of the backend table, opened through the row itself on the
// fake its backend's documents describe; a row without a fake fails here.
struct RowFake {
  // Empty when the row is opened without naming a device.
  std::string device;  // what the row is asked to open
  std::function<void()> break_port;
  std::function<bool()> released;
};

// Keyed by the row's name in the backend table. The map is built once and shared by the tests,
// which works because its lambdas look up the current fakes each time they are called.
const std::map<std::string, RowFake>& RowFakes() {
  static const std::map<std::string, RowFake> fakes = {
      {"ppdev",
       {"/dev/parport0",
        [] {
          test::kernel->fail_request = PPWCONTROL;
          test::kernel->fail_errno = ENODEV;
        },
        [] { return !test::kernel->calls.empty() && test::kernel->calls.back() == "close 42"; }}},
      {"simulated", {"", nullptr, nullptr}},
      {"ftdi",
       {"", [] { adapter->emulator.FailWrite(1, LIBUSB_ERROR_NO_DEVICE, true); },
        [] { return !adapter->emulator.IsOpen() && adapter->calls.back() == "close"; }}},
  };
  return fakes;
}

// Supplies the suite's parameters while GoogleTest registers the tests, so a row added to the
// table gets a test of its own without a change here.
std::vector<std::string> RowNames() {
  std::vector<std::string> names;
  for (const auto& kind : BackendKinds()) names.emplace_back(kind.name);
  return names;
}

class BackendTableContract : public WithFakes, public ::testing::WithParamInterface<std::string> {};

// Looks the row up by name, opens it on its fake with the row's own function, checks how it
// describes itself and then puts it through the same contract as above.
TEST_P(BackendTableContract, EveryRowOpensItsBackendThatKeepsTheContract) {
  const BackendKind* kind = FindBackend(GetParam());
  ASSERT_NE(kind, nullptr);
  const auto fake = RowFakes().find(std::string(kind->name));
  ASSERT_NE(fake, RowFakes().end()) << kind->name << " has no fake in this test";
  // A named variable, because `systems` holds its address and must still find it when the row is
  // opened.
  const FtdiFactory emulated = adapter->Factory();
  const BackendSystems systems{&test::kFake, &emulated};
  // The fake's device under the name of the row's first option with a value.
  BackendValues values;
  // Stops at the first option that takes a value, even when there is no device to give. So ppdev
  // gets "/dev/parport0" under that option's keyword, while ftdi is opened with no values.
  for (const auto& option : kind->options) {
    if (option.value == OptionValue::None) continue;
    if (!fake->second.device.empty()) values[std::string(option.keyword)] = fake->second.device;
    break;
  }
  auto backend = kind->open({0x378, values, &systems});
  ASSERT_NE(backend, nullptr);
  const std::string described = kind->describe(*backend, 0x378);
  EXPECT_TRUE(described.rfind(" on ", 0) == 0 || described.rfind(", ", 0) == 0 ||
              described.rfind(" via ", 0) == 0)
      << kind->name << ": \"" << described << "\" does not follow \"LPT1 0x378\"";
  // Hands the backend over, since the contract has to destroy it; its description was therefore
  // taken beforehand.
  KeepsTheContract(std::move(backend), fake->second.break_port, fake->second.released);
}

INSTANTIATE_TEST_SUITE_P(Table, BackendTableContract, ::testing::ValuesIn(RowNames()),
                         [](const auto& info) { return info.param; });

// Follows each row and option back through the lookup functions. The sets span the whole table, so
// two backends cannot claim the same flag or keyword.
TEST(BackendTable, EveryRowIsFoundByNameAndOwnsItsOptions) {
  std::set<std::string> flags, keywords;
  int defaults = 0;
  for (const auto& kind : BackendKinds()) {
    // Compares addresses, not contents: the lookup must return the table's own row, not a copy.
    EXPECT_EQ(FindBackend(kind.name), &kind);
    EXPECT_NE(kind.open, nullptr);
    EXPECT_NE(kind.describe, nullptr);
    int selecting = 0;
    for (const auto& option : kind.options) {
      EXPECT_EQ(option.flag.rfind("--", 0), 0u) << option.flag;
      EXPECT_TRUE(flags.insert(std::string(option.flag)).second) << option.flag << " twice";
      EXPECT_TRUE(keywords.insert(std::string(option.keyword)).second)
          << option.keyword << " twice";
      EXPECT_FALSE(option.help.empty()) << option.flag;
      // An option has a placeholder for its value in the help exactly when it takes a value.
      EXPECT_EQ(option.metavar.empty(), option.value == OptionValue::None) << option.flag;
      const BackendKind* owner = nullptr;
      EXPECT_EQ(FindBackendOption(option.flag, &owner), &option);
      EXPECT_EQ(owner, &kind);
      EXPECT_EQ(FindBackendKeyword(option.keyword), &option);
      selecting += option.selects;
    }
    EXPECT_LE(selecting, 1) << kind.name;
    // A row with no selecting option is the one used by default; the count must come to one, or
    // the choice would be missing or ambiguous.
    defaults += selecting == 0;
  }
  EXPECT_EQ(defaults, 1) << "one row serves when no option chooses one";
  EXPECT_EQ(FindBackend("parport"), nullptr);
}

TEST(BackendTable, TheOptionsGivenChooseOneRowOrSayWhyNot) {
  // Builds the list ChooseBackend takes, with the row and option found for each flag. The flags
  // must be in the table, since the lookup result is not checked here.
  auto given = [](std::vector<std::pair<const char*, const char*>> options) {
    std::vector<GivenBackendOption> list;
    for (const auto& [flag, value] : options) {
      const BackendKind* kind = nullptr;
      const BackendOption* option = FindBackendOption(flag, &kind);
      list.push_back({kind, option, value});
    }
    return list;
  };
  struct Case {
    std::vector<std::pair<const char*, const char*>> options;
    const char* chosen;  // null: refused with `error`
    const char* error;
  };
  // Whether an option selects a backend decides the outcome: --device alone leaves ppdev chosen,
  // while --ftdi-pins alone is refused. The order within a refusal is part of the expected text.
  const Case cases[] = {
      {{}, "ppdev", ""},
      {{{"--device", "/dev/parport1"}}, "ppdev", ""},
      {{{"--simulate", ""}}, "simulated", ""},
      {{{"--ftdi", "s:A1"}, {"--ftdi-pins", "sclk=4,mosi=5,miso=6,cs=7"}}, "ftdi", ""},
      {{{"--simulate", ""}, {"--device", "/dev/parport1"}},
       nullptr,
       "--simulate excludes --device"},
      {{{"--simulate", ""}, {"--ftdi", ""}}, nullptr, "--ftdi excludes --simulate"},
      {{{"--ftdi-pins", "sclk=4,mosi=5,miso=6,cs=7"}}, nullptr, "--ftdi-pins goes with --ftdi"},
      {{{"--simulate", ""}, {"--ftdi-pins", "sclk=4,mosi=5,miso=6,cs=7"}},
       nullptr,
       "--ftdi-pins goes with --ftdi"},
  };
  for (const auto& c : cases) {
    const BackendChoice choice = ChooseBackend(given(c.options));
    const std::string error = choice.message;
    // For a refused choice only the message counts; the name and values are not looked at.
    if (!c.chosen) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(choice.name, c.chosen);
    // Each value under its option's name, unchanged.
    ASSERT_EQ(choice.values.size(), c.options.size());
    // With the sizes already equal and the keywords distinct, finding each given value shows that
    // nothing was added or lost.
    for (const auto& [flag, value] : c.options) {
      const BackendOption* option = FindBackendOption(flag);
      ASSERT_NE(option, nullptr) << flag;
      EXPECT_EQ(choice.values.at(std::string(option->keyword)), value) << flag;
    }
  }
}

// The register functions must carry a value there and back: 0xA5 is 10100101, highest bit first.
TEST(BackendContract, TheSimulatedBoardAnswersWhatWasWritten) {
  sim::SimulatedPorts board;
  PortBinding bound(board);
  WriteRegister(0x378, 0x1F, 0xA5, 0);
  EXPECT_EQ(ReadRegister(0x378, 0x1F, 0), "10100101");
  EXPECT_EQ(ReadRegister(0x278, 0x1F, 0), "11111111") << "nothing on LPT2";
}

}  // namespace
}  // namespace qv
