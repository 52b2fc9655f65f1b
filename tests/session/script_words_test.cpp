// What a script recorder writes for what a front end ran: the words must
// send exactly the port operations the values sent, for every row.

#include "session/script_words.h"

#include <gtest/gtest.h>

#include <functional>

#include "backends/recording_backend.h"
#include "session/command_chain.h"
#include "session/program_options.h"
#include "support/action_samples.h"
#include "support/temp_files.h"

namespace qv {
namespace {

// The port operations of invocations run one after the other, as one action.
std::vector<PortOp> OpsOf(const std::vector<Invocation>& invocations,
                          const std::function<bool(int)>& step = {}) {
  RecordingBackend port;
  SessionOptions options;
  options.backend = &port;
  PortSession session(options);
  EXPECT_TRUE(session.Select(kLPT1));
  // Every comparison runs both sides here: a delay of 1 spares the busy waits.
  ActionIo io{kLPT1, 1, session.Describe(), "test"};
  io.step = step;
  session.Run("test", [&] {
    for (const auto& invocation : invocations) Execute(invocation, io);
  });
  return port.Ops();
}

// Each row with the sample words, parsed and its files read.
std::vector<Invocation> SampleInvocations(const test::SampleFiles& files) {
  std::vector<Invocation> invocations;
  for (const Action* action : Actions()) {
    ParsedChain parsed = ParseCommands(test::SampleWords(*action, files), 0);
    EXPECT_EQ(parsed.failure.message, "") << action->name;
    if (!parsed.commands.empty()) invocations.push_back(std::move(parsed.commands[0]));
  }
  return invocations;
}

// The window sends what its boxes hold, unchecked (16-bit, either sign).
TEST(ScriptWords, ANumberBeyondItsRangeIsSaidWithWordsThatSendTheSame) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  int checked = 0;
  for (const Invocation& sample : SampleInvocations(files)) {
    const Action& action = *sample.action;
    for (std::size_t i = 0; i < action.arguments.size(); ++i) {
      const Argument& argument = action.arguments[i];
      if (argument.kind != ArgKind::Hex && argument.kind != ArgKind::Decimal) continue;
      for (const int value :
           {-32768, -5, argument.low, argument.high, argument.high + 1, 300, 32767}) {
        Invocation typed = sample;
        typed.args[i] = value;
        const std::vector<Invocation> said = InRange(typed);
        ASSERT_FALSE(said.empty()) << action.name << " " << value;
        for (const auto& invocation : said) {
          const auto words = CanonicalWords(invocation);
          ASSERT_TRUE(words) << action.name << " " << value;
          EXPECT_EQ(ParseCommands(*words, 0).failure.message, "") << (*words)[0];
        }
        EXPECT_EQ(OpsOf(said), OpsOf({typed}))
            << action.name << " " << argument.usage << " " << value;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
  // CALCLK above 7 is the whole of RegCal: a register write says it.
  const auto calclk = InRange({&ActionNamed("calclk-set"), {9}, {}});
  ASSERT_EQ(calclk.size(), 1u);
  EXPECT_EQ(CanonicalWords(calclk[0]), (std::vector<std::string>{"reg-write", "0E", "09"}));
}

TEST(ScriptWords, ValuesWithoutWordsAreNotSaidAtAll) {
  const Invocation kept{
      &ActionNamed("sync-mode"), {std::optional<bool>(), std::optional<bool>(true)}, {}};
  EXPECT_TRUE(InRange(kept).empty());
  const Invocation from_python{
      &ActionNamed("config"), {FlagValues{std::vector<std::optional<bool>>(8, false), false}}, {}};
  EXPECT_TRUE(InRange(from_python).empty())
      << "the bits no flag names are kept: no command line says that";
}

// Every row that reports steps and can be stopped, stopped before its
// first, after one and before its last: what it sent is what the lines for
// it send. (A row that cannot stop part way goes on whatever its step says.)
TEST(ScriptWords, ALongRowStoppedPartWayIsSaidWithWhatItSent) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  int stoppable = 0;
  for (const Invocation& sample : SampleInvocations(files)) {
    int steps = 0;
    const auto whole = OpsOf({sample}, [&](int) { return ++steps, true; });
    if (steps == 0) continue;
    for (const int stop : {0, 1, steps - 1}) {
      int told = 0;
      const auto stopped = OpsOf({sample}, [&](int) { return told++ < stop; });
      if (stopped == whole) {
        EXPECT_EQ(stop, 0) << sample.action->name << " stops at some steps and not at others";
        break;
      }
      if (stop == 0) ++stoppable;
      const auto sent = SentBeforeStop(sample, stop);
      ASSERT_TRUE(sent) << sample.action->name << " stops part way but cannot say what it sent";
      std::vector<Invocation> said;
      for (const auto& invocation : *sent) {
        for (auto& in_range : InRange(invocation)) said.push_back(std::move(in_range));
      }
      EXPECT_EQ(said.size(), sent->size()) << sample.action->name;
      EXPECT_EQ(OpsOf(said), stopped) << sample.action->name << " stopped after " << stop;
    }
  }
  EXPECT_GE(stoppable, 3) << "the SMEM save, load and verify stop part way";
}

// The words read back through the programs' own option parsing.
SessionOptions ReadBack(const std::vector<std::string>& words, bool& lpt2, std::string& error) {
  ProgramOptions back;
  lpt2 = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--lpt2") {
      lpt2 = true;
      continue;
    }
    if (const TakenOption taken = TakeSessionOption(words, i, back);
        !taken.taken || taken.Failed()) {
      error = taken.message + " at " + words[i];
      return {};
    }
  }
  error = CheckSessionOptions(back).message;
  return back.session;
}

// The values given, switches and empty ones left out.
BackendValues Given(const BackendValues& values) {
  BackendValues given;
  for (const auto& [name, value] : values) {
    if (!value.empty()) given[name] = value;
  }
  return given;
}

TEST(ScriptWords, PortOptionsAreWordsTheProgramsReadBack) {
  struct Case {
    const char* name;
    std::string backend;
    BackendValues values;
    std::int16_t delay, base;
    bool applies;  // the values serve the base the script runs on
  };
  const Case cases[] = {
      {"simulated", "simulated", {}, SPIDelay, kLPT1, true},
      {"simulated LPT2", "simulated", {}, SPIDelay, kLPT2, true},
      {"device", "ppdev", {{"device", "/dev/parport1"}}, SPIDelay, kLPT1, true},
      {"device of another base", "ppdev", {{"device", "/dev/parport1"}}, SPIDelay, kLPT2, false},
      {"ftdi, pins, delay", "ftdi", {{"ftdi_pins", "sclk=4,mosi=5,miso=6,cs=7"}}, 100, kLPT1, true},
      {"ftdi by serial", "ftdi", {{"ftdi", "s:FT12AB"}}, SPIDelay, kLPT2, true},
      {"ftdi, latency", "ftdi", {{"ftdi", ":B"}, {"ftdi_latency", "16"}}, SPIDelay, kLPT2, true},
  };
  for (const auto& c : cases) {
    SessionOptions options;
    options.backend_name = c.backend;
    options.backend_values = c.values;
    options.delay = c.delay;
    bool lpt2 = false;
    std::string error;
    const SessionOptions back = ReadBack(PortOptionWords(options, c.base), lpt2, error);
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(lpt2, c.base == kLPT2) << c.name;
    EXPECT_EQ(back.backend_name, c.backend) << c.name;
    EXPECT_EQ(Given(back.backend_values), c.applies ? c.values : BackendValues{}) << c.name;
    EXPECT_EQ(back.delay, c.delay) << c.name;
  }
  // Every row of the backend table, as it comes without a device or pins.
  for (const auto& kind : BackendKinds()) {
    SessionOptions options;
    options.backend_name = std::string(kind.name);
    bool lpt2 = false;
    std::string error;
    EXPECT_EQ(ReadBack(PortOptionWords(options, kLPT1), lpt2, error).backend_name, kind.name)
        << error;
  }
}

TEST(ScriptWords, ASessionThatTurnedToTheSimulationSaysSo) {
  SessionOptions options;
  options.backend_values = {{"device", "/nonexistent/parport9"}};
  PortSession session(options);
  ASSERT_FALSE(session.Select(kLPT1));
  EXPECT_EQ(session.PortOptions().backend_values, options.backend_values);
  EXPECT_EQ(session.PortOptions().backend_name, kPpdevBackend);
  session.UseSimulation();
  EXPECT_EQ(session.PortOptions().backend_name, kSimulatedBackend);
  EXPECT_TRUE(session.PortOptions().backend_values.empty()) << "the simulated chip has no device";
  EXPECT_EQ(PortOptionWords(session.PortOptions(), kLPT1),
            (std::vector<std::string>{"--simulate"}));
}

}  // namespace
}  // namespace qv
