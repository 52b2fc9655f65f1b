// What a script recorder writes for what a front end ran: the words must
// send exactly the port operations the values sent, for every row.

#include "session/script_words.h"

#include <gtest/gtest.h>

#include "backends/recording_backend.h"
#include "session/command_chain.h"
#include "session/program_options.h"
#include "support/action_samples.h"
#include "support/temp_files.h"

namespace qv {
namespace {

// The port operations of invocations run one after the other, as one action.
std::vector<PortOp> OpsOf(const std::vector<Invocation>& invocations, const ActionStep& step = {}) {
  RecordingBackend port;
  SessionOptions options;
  options.backend = &port;
  PortSession session(options);
  EXPECT_TRUE(session.Select(kLPT1));
  ActionIo io{kLPT1, SPIDelay, session.Describe(), "test"};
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
    EXPECT_EQ(parsed.error, "") << action->name;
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
      for (const int value : {-32768, -5, argument.low, argument.high, argument.high + 1, 300, 32767}) {
        Invocation typed = sample;
        typed.args[i] = value;
        const std::vector<Invocation> said = InRange(typed);
        ASSERT_FALSE(said.empty()) << action.name << " " << value;
        for (const auto& invocation : said) {
          const auto words = CanonicalWords(invocation);
          ASSERT_TRUE(words) << action.name << " " << value;
          EXPECT_EQ(ParseCommands(*words, 0).error, "") << (*words)[0];
        }
        EXPECT_EQ(OpsOf(said), OpsOf({typed})) << action.name << " " << argument.usage << " " << value;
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
  const Invocation kept{&ActionNamed("sync-mode"), {std::optional<bool>(), std::optional<bool>(true)}, {}};
  EXPECT_TRUE(InRange(kept).empty());
  const Invocation from_python{
      &ActionNamed("config"), {FlagValues{std::vector<std::optional<bool>>(8, false), false}}, {}};
  EXPECT_TRUE(InRange(from_python).empty()) << "the bits no flag names are kept: no command line says that";
}

// Every row that reports steps, stopped before its first, after one and
// before its last: what it sent is what the lines for it send.
TEST(ScriptWords, ALongRowStoppedPartWayIsSaidWithWhatItSent) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  int stepping = 0;
  for (const Invocation& sample : SampleInvocations(files)) {
    int steps = 0;
    OpsOf({sample}, [&](int, const std::string&) { return ++steps, true; });
    if (steps == 0) continue;
    ++stepping;
    for (const int stop : {0, 1, steps - 1}) {
      const auto stopped = OpsOf({sample}, [&](int done, const std::string&) { return done < stop; });
      const auto sent = SentBeforeStop(sample, stop);
      ASSERT_TRUE(sent) << sample.action->name << " steps but cannot say what it sent when stopped";
      std::vector<Invocation> said;
      for (const auto& invocation : *sent) {
        for (auto& in_range : InRange(invocation)) said.push_back(std::move(in_range));
      }
      EXPECT_EQ(said.size(), sent->size()) << sample.action->name;
      EXPECT_EQ(OpsOf(said), stopped) << sample.action->name << " stopped after " << stop;
    }
  }
  EXPECT_GE(stepping, 2) << "the SMEM save and load report their steps";
}

TEST(ScriptWords, PortOptionsAreWordsTheProgramsReadBack) {
  struct Case {
    const char* name;
    SessionOptions options;
    std::int16_t base;
    bool device_given;  // the device serves the base the script runs on
  };
  auto make = [](auto change) {
    SessionOptions o;
    change(o);
    return o;
  };
  const Case cases[] = {
      {"simulated", make([](SessionOptions& o) { o.simulate = true; }), kLPT1, false},
      {"simulated LPT2", make([](SessionOptions& o) { o.simulate = true; }), kLPT2, false},
      {"device", make([](SessionOptions& o) { o.device = "/dev/parport1"; }), kLPT1, true},
      {"device of another base", make([](SessionOptions& o) { o.device = "/dev/parport1"; }), kLPT2, false},
      {"ftdi, pins, delay", make([](SessionOptions& o) {
         o.ftdi = "";
         o.ftdi_pins = "sclk=4,mosi=5,miso=6,cs=7";
         o.delay = 100;
       }),
       kLPT1, false},
      {"ftdi by serial", make([](SessionOptions& o) { o.ftdi = "s:AB 12"; }), kLPT2, false},
  };
  for (const auto& c : cases) {
    const auto words = PortOptionWords(c.options, c.base);
    SessionOptions back;
    bool lpt2 = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "--lpt2") {
        lpt2 = true;
        continue;
      }
      std::string error;
      ASSERT_EQ(TakeSessionOption(words, i, back, error), OptionTaken::Yes) << c.name << ": " << words[i] << error;
    }
    EXPECT_EQ(CheckSessionOptions(back), "") << c.name;
    EXPECT_EQ(lpt2, c.base == kLPT2) << c.name;
    EXPECT_EQ(back.simulate, c.options.simulate) << c.name;
    EXPECT_EQ(back.device, c.device_given ? c.options.device : "") << c.name;
    EXPECT_EQ(back.ftdi, c.options.ftdi) << c.name;
    EXPECT_EQ(back.ftdi_pins, c.options.ftdi_pins) << c.name;
    EXPECT_EQ(back.delay, c.options.delay) << c.name;
  }
}

TEST(ScriptWords, ASessionThatTurnedToTheSimulationSaysSo) {
  SessionOptions options;
  options.device = "/nonexistent/parport9";
  PortSession session(options);
  ASSERT_FALSE(session.Select(kLPT1));
  EXPECT_EQ(session.PortOptions().device, "/nonexistent/parport9");
  EXPECT_FALSE(session.PortOptions().simulate);
  session.UseSimulation();
  EXPECT_TRUE(session.PortOptions().simulate);
  EXPECT_EQ(session.PortOptions().device, "") << "--simulate and --device exclude each other";
  EXPECT_EQ(PortOptionWords(session.PortOptions(), kLPT1), (std::vector<std::string>{"--simulate"}));
}

}  // namespace
}  // namespace qv
