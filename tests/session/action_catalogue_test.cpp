// The action catalogue checked against itself: every row complete, every
// argument typed and ranged, every value a row returns of the type the row
// declares, and the words of an invocation given back as they were parsed.

#include "session/action_catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "device/register_map.h"
#include "link/hex_text.h"
#include "session/chip_effect.h"
#include "session/command_chain.h"
#include "session/command_script.h"
#include "support/action_samples.h"
#include "support/temp_files.h"
#include "support/transactions.h"

namespace qv {
namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

bool IsCommandName(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  for (const char c : name) {
    if (!(std::islower(static_cast<unsigned char>(c)) || c == '-')) return false;
  }
  return true;
}

bool IsPythonName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  for (const char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  }
  return true;
}

// Which ResultValue alternative each kind is carried in.
std::size_t Carrier(ValueKind kind) {
  switch (kind) {
    case ValueKind::Number: return 0;
    case ValueKind::Flag: return 1;
    case ValueKind::Field: return 2;
    case ValueKind::RegisterDump: return 3;
    case ValueKind::SmemDifferences: return 4;
    case ValueKind::RegisterDifferences: return 5;
    case ValueKind::Notes: return 6;
  }
  return 99;
}

TEST(ActionCatalogue, EveryRowIsCompleteAndNamedOnce) {
  std::set<std::string_view> names;
  ASSERT_FALSE(Actions().empty());
  for (const Action* action : Actions()) {
    const std::string name(action->name);
    EXPECT_TRUE(IsCommandName(name)) << name;
    EXPECT_TRUE(names.insert(action->name).second) << name << " twice";
    EXPECT_EQ(FindAction(name), action) << name;
    EXPECT_FALSE(action->help.empty()) << name << " has no help";
    // A row that saves a file runs as its chip part and its file part, and
    // only such a row has them.
    EXPECT_NE(action->execute == nullptr, action->save == nullptr) << name;
    EXPECT_EQ(action->save != nullptr, WritesFile(*action)) << name;
    if (action->save) {
      EXPECT_TRUE(action->save->read && action->save->text && !action->save->what.empty()) << name;
      EXPECT_LE(action->save->low, action->save->first) << name;
      EXPECT_LE(action->save->last, action->save->high) << name;
    }
    // The rows a stopped or widened run is said with are rows, taking the
    // arguments given to them.
    if (!action->stopped_as.row.empty()) {
      const Action* step = FindAction(action->stopped_as.row);
      ASSERT_NE(step, nullptr) << name;
      EXPECT_EQ(step->arguments.size(), action->stopped_as.file_value ? 2u : 1u) << name;
    }
    if (!action->beyond.row.empty()) {
      const Action* wider = FindAction(action->beyond.row);
      ASSERT_NE(wider, nullptr) << name;
      EXPECT_EQ(wider->arguments.size(), 2u) << name;
    }
    std::set<std::string> keywords, keys;
    for (const auto& argument : action->arguments) {
      EXPECT_FALSE(argument.usage.empty()) << name;
      EXPECT_FALSE(argument.label.empty()) << name;
      EXPECT_FALSE(argument.help.empty()) << name << " " << argument.usage;
      EXPECT_TRUE(IsPythonName(argument.keyword)) << name << " " << argument.keyword;
      switch (argument.kind) {
        case ArgKind::Hex:
        case ArgKind::Decimal:
          EXPECT_LT(argument.low, argument.high)
              << name << " " << argument.usage << " has no range";
          EXPECT_GE(argument.low, 0) << name;
          EXPECT_LE(argument.high, 0xFF) << name << ": every number the chip takes is a byte";
          break;
        case ArgKind::Choice:
        case ArgKind::Flags:
          EXPECT_GE(argument.choices.size(), 2u) << name << " " << argument.usage;
          for (const auto choice : argument.choices) {
            EXPECT_FALSE(choice.empty()) << name;
            if (argument.kind == ArgKind::Flags) {
              EXPECT_TRUE(keywords.insert(std::string(choice)).second) << choice;
            }
          }
          break;
        case ArgKind::FileToRead:
          EXPECT_NE(argument.file, FileKind::None) << name << " reads a file of no kind";
          break;
        case ArgKind::OnOff:
        case ArgKind::FileToWrite: break;
      }
      EXPECT_TRUE(argument.python != PythonForm::DefaultOff || argument.kind == ArgKind::OnOff)
          << name;
      if (argument.kind != ArgKind::Flags) {
        EXPECT_TRUE(keywords.insert(std::string(argument.keyword)).second)
            << name << " " << argument.keyword;
      }
    }
    for (const auto& field : action->results) {
      EXPECT_TRUE(keys.insert(std::string(field.key)).second) << name << " " << field.key;
      EXPECT_FALSE(field.help.empty()) << name << " " << field.key;
      EXPECT_NE(field.shown, 0u) << name << " " << field.key << " is shown nowhere";
      if (field.kind == ValueKind::Flag || field.kind == ValueKind::RegisterDifferences) {
        EXPECT_FALSE(field.words[0].empty() || field.words[1].empty()) << name << " " << field.key;
      }
      EXPECT_TRUE(!(field.shown & kShownWarning) || field.kind == ValueKind::Notes) << name;
    }
    EXPECT_TRUE(action->results.empty() ||
                std::any_of(action->results.begin(), action->results.end(),
                            [](const auto& f) { return f.shown & kShownPython; }) ||
                WritesFile(*action) || ReadsFile(*action))
        << name << " returns values no front end but the command line sees";
  }
  EXPECT_EQ(FindAction("check"), nullptr) << "check runs alone, outside the chain";
  EXPECT_THROW(ActionNamed("frobnicate"), std::out_of_range);
}

// Each row runs on the simulated chip from words made from its own argument
// types, and gives back one value of each declared type.
// No front end names a row: the server, its client, the command line, the
// Python module, the generators and the recorder's words serve each row from
// what it carries, so a row added or renamed needs no edit there. (The
// window's handlers are bound to their rows by name: each control runs one.)
TEST(ActionCatalogue, NoFrontEndNamesARow) {
  namespace fs = std::filesystem;
  const fs::path root = QV_SOURCE_DIR;
  std::vector<fs::path> files = {root / "session/script_words.cpp",
                                 root / "session/board_runner.cpp",
                                 root / "session/command_chain.cpp"};
  for (const char* folder : {"cli", "server", "remote", "python", "scpi", "app", "dist"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (ext == ".cpp" || ext == ".h" || ext == ".js" || ext == ".py")
        files.push_back(entry.path());
    }
  }
  // A benchmark's yardstick: a bare session action labelled as the row it
  // stands beside, not a row it runs.
  const fs::path yardstick = root / "python/baseline_timing.cpp";
  ASSERT_GT(files.size(), 20u);
  for (const auto& file : files) {
    if (file == yardstick) continue;
    const std::string text = test::ReadFile(file);
    for (const Action* action : Actions()) {
      EXPECT_EQ(text.find("\"" + std::string(action->name) + "\""), std::string::npos)
          << file << " names " << action->name;
    }
  }
}

TEST(ActionCatalogue, EveryRowRunsAndReturnsTheTypesItDeclares) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  SessionOptions options;
  options.backend_name = std::string(kSimulatedBackend);
  PortSession session(options);
  ASSERT_TRUE(session.Select(kLPT1));
  for (const Action* action : Actions()) {
    const auto words = test::SampleWords(*action, files);
    const ParsedChain parsed = ParseCommands(words, 0);
    ASSERT_EQ(parsed.failure.message, "") << words[0];
    ASSERT_EQ(parsed.commands.size(), 1u);
    const ActionRun run =
        RunAction(session, parsed.commands[0], {kLPT1, SPIDelay, session.Describe(), "test"});
    EXPECT_TRUE(run.run.sent) << action->name;
    EXPECT_EQ(run.run.fault.message, "") << action->name;
    const Outcome outcome = run.values.outcome;
    EXPECT_TRUE(outcome == Outcome::Done || outcome == Outcome::Differs)
        << action->name << ": " << run.values.message;
    ASSERT_EQ(run.values.values.size(), action->results.size()) << action->name;
    for (std::size_t i = 0; i < action->results.size(); ++i) {
      EXPECT_EQ(run.values.values[i].index(), Carrier(action->results[i].kind))
          << action->name << " " << action->results[i].key;
    }
  }
}

// The simulated chip, its port operations kept for decoding.
class WatchedChip : public PortBackend {
 public:
  void Write(std::uint16_t port, std::uint16_t value) override {
    ops.push_back({PortOp::Kind::Out, port, value});
    ports.Write(port, value);
  }
  std::uint16_t Read(std::uint16_t port) override {
    const std::uint16_t value = ports.Read(port);
    ops.push_back({PortOp::Kind::In, port, value});
    return value;
  }
  sim::SimulatedPorts ports;
  std::vector<PortOp> ops;
};

// A chip that has been worked with: no register at its reset value, SMEM
// not the factory table, the sync logic set to another quadrant than it
// shows, so that a reset or an update shows in the state.
sim::ChipState WorkedState(sim::ChipState state) {
  for (std::size_t r = 0; r < state.regs.size(); ++r)
    state.regs[r] = static_cast<std::uint8_t>(0x41 + 3 * r);
  state.regs[reg::RegSetup] &= static_cast<std::uint8_t>(~reg::kSetupSoftReset);
  for (auto& v : state.smem) v = static_cast<std::uint8_t>(v ^ 0x11);
  return state;
}

// The simulated chip judges which rows only read: each row's sample call
// changes the chip (its registers, SMEM, calibration, the sync alarm) or
// writes any register exactly when the row says it changes the chip. A
// memory read that writes the address registers changes it.
// What the row's sample call changes on a chip that starts in `start`,
// and the registers it writes; empty when it changes and writes nothing.
std::string WhatChanges(const std::vector<std::string>& words, const sim::ChipState& start) {
  WatchedChip chip;
  chip.ports.Chip().Restore(start);
  SessionOptions options;
  options.backend = &chip;
  PortSession session(options);
  if (!session.Select(kLPT1)) return "no port";
  const ParsedChain parsed = ParseCommands(words, 0);
  if (!parsed.failure.message.empty()) return parsed.failure.message;
  // The shortest delay: what is sent does not depend on it.
  const ActionRun run =
      RunAction(session, parsed.commands[0], {kLPT1, 1, session.Describe(), "test"});
  if (!run.run.sent) return "not sent";
  const sim::ChipState after = chip.ports.Chip().State();
  std::string changed;
  for (std::size_t r = 0; r < start.regs.size(); ++r) {
    if (start.regs[r] != after.regs[r]) changed += " register " + std::to_string(r);
  }
  if (start.smem != after.smem) changed += " SMEM";
  if (start.calstat != after.calstat || start.cal_valid != after.cal_valid)
    changed += " calibration";
  if (start.sync_alarm != after.sync_alarm) changed += " sync alarm";
  std::set<int> written;
  bool pulsed = false;
  for (const auto& t : test::Transactions(chip.ops)) {
    if (t.dir == 'W') written.insert(t.reg);
    pulsed = pulsed || t.dir == 'H';
  }
  for (const int r : written) changed += " writes register " + std::to_string(r);
  if (pulsed) changed += " pulses reset";
  return changed;
}

// The simulated chip judges which rows only read: a row's sample call,
// from the chip as it powers on and from one worked with, changes the chip
// (its registers, SMEM, calibration, the sync alarm) or writes a register
// exactly when the row says it changes the chip. A memory read that writes
// the address registers changes it.
TEST(ActionCatalogue, TheChipIsUnchangedExactlyWhenTheRowSaysItOnlyReads) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  const sim::ChipState powered_on = sim::SimulatedQV4183().State();
  for (const Action* action : Actions()) {
    const auto words = test::SampleWords(*action, files);
    const std::string changed =
        WhatChanges(words, powered_on) + WhatChanges(words, WorkedState(powered_on));
    EXPECT_EQ(!changed.empty(), action->changes_chip)
        << Joined(words) << (changed.empty() ? " changes nothing" : ":" + changed);
  }
}

// Every register as a read returns it, and SMEM.
struct ChipView {
  std::array<std::uint8_t, reg::kRegisterCount> regs{};
  sim::MemoryTable smem{};
};
ChipView Look(sim::SimulatedQV4183& chip) {
  ChipView view;
  for (int a = 0; a < reg::kRegisterCount; ++a)
    view.regs[static_cast<std::size_t>(a)] = chip.Peek(a);
  view.smem = chip.State().smem;
  return view;
}

// What each step of `script` declares it left on the chip, checked against
// the simulated chip it ran on: a register the effect says is known holds
// that, one it keeps is unchanged, and an SMEM location it does not name
// is unchanged. Returns, per step, the registers and SMEM locations the
// effect leaves not known although all were known before.
std::vector<std::string> CheckEffects(const std::vector<std::vector<std::string>>& script,
                                      const sim::ChipState& start) {
  sim::SimulatedPorts ports;
  ports.Chip().Restore(start);
  SessionOptions options;
  options.backend = &ports;
  PortSession session(options);
  EXPECT_TRUE(session.Select(kLPT1));
  std::vector<std::string> unknown;
  for (const auto& words : script) {
    const ParsedChain parsed = ParseCommands(words, 0);
    EXPECT_EQ(parsed.failure.message, "") << Joined(words);
    if (parsed.commands.size() != 1) return unknown;
    const ChipView before = Look(ports.Chip());
    const ActionRun run =
        RunAction(session, parsed.commands[0], {kLPT1, 1, session.Describe(), "test"});
    EXPECT_TRUE(run.run.sent) << Joined(words);
    const ChipView after = Look(ports.Chip());
    const ChipEffect effect = EffectOf(parsed.commands[0], run.values);
    std::array<std::optional<std::uint8_t>, reg::kRegisterCount> known;
    for (std::size_t a = 0; a < known.size(); ++a) known[a] = before.regs[a];
    for (const RegisterEffect& e : effect.registers)
      known[static_cast<std::size_t>(e.address)] =
          After(e, known[static_cast<std::size_t>(e.address)]);
    std::string stale;
    for (std::size_t a = 0; a < known.size(); ++a) {
      if (!known[a]) {
        stale += " " + HexByte(static_cast<std::uint8_t>(a));
        continue;
      }
      EXPECT_EQ(HexByte(*known[a]), HexByte(after.regs[a]))
          << Joined(words) << ": register " << HexAddress(static_cast<int>(a));
    }
    std::array<bool, 256> named{};
    int smem_stale = 0;
    for (const LocationEffect& l : effect.locations) {
      if (l.memory == Memory::Fmem) {
        EXPECT_EQ(l.value, int{sim::FactoryTable()[static_cast<std::size_t>(l.location)]})
            << Joined(words) << ": FMEM " << l.location;
        continue;
      }
      named[static_cast<std::size_t>(l.location)] = true;
      if (!l.value) {
        ++smem_stale;
        continue;
      }
      EXPECT_EQ(*l.value, int{after.smem[static_cast<std::size_t>(l.location)]})
          << Joined(words) << ": SMEM " << l.location;
    }
    for (std::size_t loc = 0; loc < named.size(); ++loc) {
      if (named[loc]) continue;
      EXPECT_EQ(before.smem[loc], after.smem[loc]) << Joined(words) << ": SMEM " << loc;
    }
    if (smem_stale) stale += " SMEM x" + std::to_string(smem_stale);
    unknown.push_back(stale);
  }
  return unknown;
}

// Each row declares what it leaves on the chip, and the simulated chip
// bears it out: every row's sample call, then the writes of any register
// that start something (a software reset, a memory command, SYNCUPD, a
// store while MEMWR is the command), and loads whose values saturate;
// from the chip as it powers on and from one worked with. What the effect
// leaves not known is only what the row cannot tell.
TEST(ActionCatalogue, WhatARowSaysItLeftOnTheChipIsWhatTheChipHolds) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  const auto wide = dir.Path() / "wide-smem.txt";
  std::ofstream(wide) << "-5\n300\n9\n";
  struct Case {
    std::vector<std::string> words;
    const char* unknown;  // what the effect leaves not known, from all known
  };
  const std::vector<Case> cases = {
      {{"sw-reset"}, ""},
      // What the board's reset circuit does to the chip cannot be told from the pulse.
      {{"hw-reset"},
       " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D "
       "1E 1F SMEM x256"},
      {{"reg-write", "1F", "A5"}, ""},
      {{"reg-write", "00", "20"}, ""},        // a software reset
      {{"reg-write", "02", "02"}, " 02 15"},  // SYNCUPD: the alarm, the quadrant latched
      {{"reg-write", "0F", "08"}, " 0E"},     // MEMWR: from now on a location write stores
      {{"reg-write", "10", "05"}, " 0E SMEM x1"},
      {{"reg-write", "0F", "00"}, ""},
      {{"reg-write", "0F", "40"}, " 0E SMEM x256"},  // SELF-CAL
      {{"calclk-set", "7"}, ""},
      {{"smem-write", "5", "77"}, " 0E"},
      {{"smem-read", "5"}, ""},
      {{"fmem-read", "9"}, ""},
      {{"smem-load", wide.string()}, " 0E"},
      {{"smem-verify", wide.string()}, ""},
      {{"uncal", "on"}, " 0E"},
      {{"fuse-xfer"}, " 0E SMEM x256"},
      {{"quad-set", "10", "on"}, " 02 15"},
      {{"quad-get"}, ""},  // a read keeps what was known
      {{"dump"}, ""},
      {{"self-cal"}, " 0E SMEM x256"},
      {{"calstat"}, ""},
  };
  std::vector<std::vector<std::string>> script;
  for (const Action* action : Actions()) script.push_back(test::SampleWords(*action, files));
  for (const auto& c : cases) script.push_back(c.words);
  const sim::ChipState powered_on = sim::SimulatedQV4183().State();
  for (const auto& start : {powered_on, WorkedState(powered_on)}) {
    const auto unknown = CheckEffects(script, start);
    ASSERT_EQ(unknown.size(), script.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(unknown[Actions().size() + i], cases[i].unknown) << Joined(cases[i].words);
    }
  }
}

TEST(ActionCatalogue, CanonicalWordsParseBackToTheSameInvocation) {
  test::TempDir dir;
  const auto files = test::MakeSampleFiles(dir.Path());
  for (const Action* action : Actions()) {
    const ParsedChain first = ParseCommands(test::SampleWords(*action, files), 0);
    ASSERT_EQ(first.failure.message, "") << action->name;
    const auto words = CanonicalWords(first.commands[0]);
    ASSERT_TRUE(words) << action->name;
    const ParsedChain again = ParseCommands(*words, 0);
    ASSERT_EQ(again.failure.message, "") << action->name;
    ASSERT_EQ(again.commands[0].args.size(), first.commands[0].args.size());
    for (std::size_t i = 0; i < first.commands[0].args.size(); ++i) {
      EXPECT_EQ(FormatArgument(action->arguments[i], again.commands[0].args[i]),
                FormatArgument(action->arguments[i], first.commands[0].args[i]))
          << action->name;
    }
  }
  // Hex in two upper-case digits, whatever form was typed.
  const auto typed = ParseCommands({"reg-write", "0x1f", "a5", "config", "extref,sdr"}, 0);
  ASSERT_EQ(typed.failure.message, "");
  EXPECT_EQ(CanonicalWords(typed.commands[0]), (std::vector<std::string>{"reg-write", "1F", "A5"}));
  EXPECT_EQ(CanonicalWords(typed.commands[1]), (std::vector<std::string>{"config", "sdr,extref"}));
  EXPECT_EQ(typed.commands[0].words, (std::vector<std::string>{"0x1f", "a5"}))
      << "as typed, for --json";
}

// Values a front end gives that the command line cannot say have no words.
TEST(ActionCatalogue, ValuesWithoutACommandLineFormHaveNoWords) {
  struct Case {
    const char* row;
    std::vector<ArgValue> args;
  };
  const Case cases[] = {
      {"reg-write", {0x3F, 0x00}},  // the window saturates an address 3F
      {"smem-read", {-1}},
      {"sync-mode", {std::optional<bool>(), std::optional<bool>(true)}},  // a mode kept
      {"config",
       {FlagValues{std::vector<std::optional<bool>>(8, false),
                   false}}},  // from Python: others kept
      {"config",
       {FlagValues{{true, std::nullopt, false, false, false, false, false, false}, true}}},
      {"quad-set", {4, std::optional<bool>(false)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanonicalWords({&ActionNamed(c.row), c.args, {}}), std::nullopt) << c.row;
  }
  EXPECT_EQ(CanonicalWords({&ActionNamed("config"),
                            {FlagValues{std::vector<std::optional<bool>>(8, false), true}},
                            {}}),
            (std::vector<std::string>{"config", "none"}));
}

TEST(ActionCatalogue, AChainIsRefusedWholeWithTheReasonAndItsStatus) {
  test::TempDir dir;
  const auto missing = (dir / "missing.txt").string(), bad = (dir / "bad.txt").string();
  const auto written = (dir / "written.txt").string();
  std::ofstream(bad) << " 1 \r\n x \r\n";
  struct Case {
    std::vector<std::string> words;
    std::string error;  // "" when the chain parses
    int status;
  };
  const Case cases[] = {
      {{"reg-read", "1f", "bogus"}, "unknown command \"bogus\"", 2},
      {{"check"}, "check runs alone: qv4183ctl [options] check", 2},
      {{"smem-write", "3"},
       "smem-write: needs 2 argument(s): smem-write LOC VALUE  (0..255 each)",
       2},
      {{"quad-set", "12", "on"}, "quad-set: QUAD \"12\" must be 00, 01, 10 or 11", 2},
      {{"sync-mode", "on", "yes"}, "sync-mode: external mode \"yes\" must be on or off", 2},
      {{"config", "sdr,fast"},
       "config: FLAGS: unknown flag \"fast\" (sdr, unsigned, inv-dclk-in, inv-dclk-out, "
       "dis-dclk-out, sleep, pwrdwn, extref, or none)",
       2},
      {{"smem-load", bad}, "line 2", 2},
      {{"regs-verify", missing}, "missing.txt", 1},
      // Written earlier in the chain: read when its turn comes, not now.
      {{"smem-save", written, "smem-verify", written}, "", 2},
  };
  for (const auto& c : cases) {
    const ParsedChain parsed = ParseCommands(c.words, 0);
    if (c.error.empty()) {
      EXPECT_EQ(parsed.failure.message, "") << c.words[0];
      continue;
    }
    EXPECT_NE(parsed.failure.message.find(c.error), std::string::npos) << parsed.failure.message;
    EXPECT_EQ(ExitStatus(parsed.failure), c.status) << parsed.failure.message;
  }
}

TEST(CommandScript, ALineWrittenForWordsGivesThemBack) {
  const std::vector<std::vector<std::string>> chains = {
      {"smem-save", "/tmp/with blank/cal #1.txt"},
      {"reg-write", "1F", "A5"},
      {"regs-load", ""},
  };
  for (const auto& words : chains) {
    const auto line = ScriptLine(words);
    ASSERT_TRUE(line) << words[0];
    const ParsedChain parsed = ParseScriptText(*line + "\n", "test");
    if (words[0] == "regs-load") {
      EXPECT_NE(parsed.failure.message.find("line 1: regs-load"), std::string::npos)
          << "an empty name is read, and fails";
      continue;
    }
    ASSERT_EQ(parsed.failure.message, "") << *line;
    EXPECT_EQ(CanonicalWords(parsed.commands[0]), words) << *line;
  }
  EXPECT_EQ(ScriptLine({"smem-save", "a\"b"}), std::nullopt)
      << "a script has no escape for a quote";
  EXPECT_EQ(ScriptLine({"smem-save", "a\nb"}), std::nullopt);
}

// The window and a script recorder run invocations built from values; a
// row's execute runs on the port bound by PortSession::Run.
TEST(ActionCatalogue, AnInvocationFromValuesSendsWhatItsWordsSend) {
  RecordingBackend from_words, from_values;
  for (auto* port : {&from_words, &from_values}) {
    SessionOptions options;
    options.backend = port;
    PortSession session(options);
    ASSERT_TRUE(session.Select(kLPT1));
    const Invocation invocation =
        port == &from_words
            ? ParseCommands({"quad-set", "10", "on"}, 0).commands.at(0)
            : Invocation{&ActionNamed("quad-set"), {2, std::optional<bool>(true)}, {}};
    RunAction(session, invocation, {});
  }
  EXPECT_FALSE(from_words.Ops().empty());
  EXPECT_EQ(from_values.Ops(), from_words.Ops());
}

}  // namespace
}  // namespace qv
