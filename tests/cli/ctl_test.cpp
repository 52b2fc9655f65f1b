/*
 * Runs the command-line tool in-process through ctl::Main and checks its exit status, its two
 * output streams and the port operations it causes. The parameterised part performs an action in
 * the window, records the operations, then runs the equivalent command on the same recording port
 * and expects an identical sequence. The remaining tests chain commands on a simulated chip, where
 * state lasts for one run, or use a recording port to show that rejected input sends nothing.
 * Throughout, status 0 means success, 2 a bad command line or malformed file content, and 1 a port
 * or file that cannot be opened, or differences found by a verify.
 */
#include "cli/ctl.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "device/register_map.h"
#include "panel_fixture.h"
#include "support/temp_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct CtlRun {
  int status;
  std::string out, err;
};

// Passing a backend lets the test inspect the operations afterwards. With the default null, the
// options in args, such as --simulate or --device, settle which port is used.
CtlRun Ctl(std::vector<std::string> args, PortBackend* backend = nullptr) {
  std::ostringstream out, err;
  const int status = ctl::Main(args, out, err, backend);
  return {status, out.str(), err.str()};
}

// A command line and the window action that must send the same.
struct SameCase {
  // Also becomes the suffix of the generated test name, so it must be unique in the list and made
  // of characters GoogleTest accepts there.
  const char* name;
  std::vector<std::string> args;
  std::function<void(panel::Form4183SPI&)> window;
  // Queued twice, once for the window and once for the command, so both see the same device.
  std::vector<std::uint8_t> reads;  // bytes the device answers, in order
  std::string out;                  // what the command prints
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SameCase. Failures then show the case name instead of a dump of the object.
void PrintTo(const SameCase& c, std::ostream* os) {
  *os << c.name;
}

// The panel fixture supplies the port and window used below; the second base adds GetParam().
class CtlMatchesWindow : public test::PanelTest, public ::testing::WithParamInterface<SameCase> {};

TEST_P(CtlMatchesWindow, SendsExactlyWhatTheWindowSends) {
  const auto& c = GetParam();
  // Answers must be queued before the click, since the action reads them while it runs.
  for (auto byte : c.reads) port.QueueByte(byte);
  c.window(*window);
  // Taken as a copy, because the port is cleared before the command uses it.
  const std::vector<PortOp> from_window = port.Ops();
  // Without this, a click that did nothing would match a command that did nothing.
  ASSERT_FALSE(from_window.empty());

  // Drops the window's operations so that the final comparison sees the command's alone. The
  // answers are queued again because the first run has used them.
  port.Clear();
  for (auto byte : c.reads) port.QueueByte(byte);
  const CtlRun run = Ctl(c.args, &port);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(port.Ops(), from_window);
}

using W = panel::Form4183SPI;
// Each case pairs command words with the widget steps that mean the same. Expected outputs also
// pin the decoding: calclk-get turns the answer 0xB5 into 5, dropping the upper four bits, and
// quad-get turns 0x02 into the two binary digits 10. Cases whose window step is a lone click, such
// as ConfigNone and UncalOff, rely on the boxes starting unchecked in a new window.
INSTANTIATE_TEST_SUITE_P(
    Commands, CtlMatchesWindow,
    ::testing::Values(
        SameCase{"SwReset", {"sw-reset"}, [](W& w) { w.cmdSWReset->click(); }, {}, ""},
        SameCase{"HwReset", {"hw-reset"}, [](W& w) { w.cmdHWReset->click(); }, {}, ""},
        SameCase{"RegWrite",
                 {"reg-write", "1f", "a5"},
                 [](W& w) {
                   // The same text goes into the boxes as on the command line, both in hexadecimal
                   // without a prefix.
                   w.anyRegister->txtRegisterAddr->setText("1f");
                   w.anyRegister->txtRegisterData->setText("a5");
                   w.anyRegister->cmdWriteAnyReg->click();
                 },
                 {},
                 ""},
        SameCase{"RegRead",
                 {"reg-read", "0E"},
                 [](W& w) {
                   // The answer 0xAB is printed as AB, so register values come out as upper-case
                   // hexadecimal, while the address is accepted in upper case here and in lower
                   // case for RegWrite.
                   w.anyRegister->txtRegisterAddr->setText("0E");
                   w.anyRegister->cmdReadAnyReg->click();
                 },
                 {0xAB},
                 "AB\n"},
        SameCase{"Config",
                 {"config", "sdr,inv-dclk-in,extref"},
                 [](W& w) {
                   // Three boxes stand for the three comma-separated words. The queued answers
                   // have bits set, so any difference in how the two sides carry them into a write
                   // would show in the operations.
                   w.setup->optSDR->setChecked(true);
                   w.setup->chkInvDCLKIn->setChecked(true);
                   w.setup->chkDisIntRef->setChecked(true);
                   w.setup->cmdSetRegisters->click();
                 },
                 {0xC0, 0x07},
                 ""},
        SameCase{"ConfigNone",
                 {"config", "none"},
                 [](W& w) { w.setup->cmdSetRegisters->click(); },
                 {0x19, 0xF8},
                 ""},
        SameCase{"Calstat",
                 {"calstat"},
                 [](W& w) { w.calibration->cmdReadCalMem->click(); },
                 {0x50},
                 "Self-CAL valid\n"},
        SameCase{"CalclkGet",
                 {"calclk-get"},
                 [](W& w) { w.calibration->cmdGetCalClk->click(); },
                 {0xB5},
                 "5\n"},
        SameCase{"CalclkSet",
                 {"calclk-set", "5"},
                 [](W& w) {
                   w.calibration->txtCalClk->setText("5");
                   w.calibration->cmdSetCalClk->click();
                 },
                 {},
                 ""},
        SameCase{"SelfCal", {"self-cal"}, [](W& w) { w.calibration->cmdSelfCal->click(); }, {}, ""},
        SameCase{
            "FuseXfer", {"fuse-xfer"}, [](W& w) { w.calibration->cmdFuseXfer->click(); }, {}, ""},
        SameCase{"SmemRead",
                 {"smem-read", "200"},
                 [](W& w) {
                   // Memory values are decimal, unlike register values: the answer 231 is printed
                   // as 231, not E7.
                   w.memory->chkReadSMEM->setChecked(true);
                   w.memory->txtMemAddr->setText("200");
                   w.memory->cmdRWMem->click();
                 },
                 {231},
                 "231\n"},
        SameCase{"FmemRead",
                 {"fmem-read", "7"},
                 [](W& w) {
                   w.memory->chkReadFMEM->setChecked(true);
                   w.memory->txtMemAddr->setText("7");
                   w.memory->cmdRWMem->click();
                 },
                 {5},
                 "5\n"},
        SameCase{"SmemWrite",
                 {"smem-write", "12", "250"},
                 [](W& w) {
                   // The data is decimal as well; 250 fits in a byte, whereas hexadecimal 250
                   // would not. The same button serves reads, writes and uncal, and the checked
                   // box selects which of them runs.
                   w.memory->chkWriteSMEM->setChecked(true);
                   w.memory->txtMemAddr->setText("12");
                   w.memory->txtMemData->setText("250");
                   w.memory->cmdRWMem->click();
                 },
                 {},
                 ""},
        SameCase{"UncalOn",
                 {"uncal", "on"},
                 [](W& w) {
                   w.memory->chkUnCal->setChecked(true);
                   w.memory->cmdRWMem->click();
                 },
                 {},
                 ""},
        SameCase{"UncalOff", {"uncal", "off"}, [](W& w) { w.memory->cmdRWMem->click(); }, {}, ""},
        SameCase{"SyncUpd", {"sync-upd"}, [](W& w) { w.sync->cmdSyncUpd->click(); }, {0x06}, ""},
        SameCase{"SyncAlarm",
                 {"sync-alarm"},
                 [](W& w) { w.sync->cmdSyncAlrmStat->click(); },
                 {0x01},
                 "1\n"},
        SameCase{"QuadGet",
                 {"quad-get"},
                 [](W& w) { w.sync->cmdSyncReadQuad->click(); },
                 {0x02},
                 "10\n"},
        SameCase{"QuadSet",
                 {"quad-set", "10", "on"},
                 [](W& w) {
                   // The option button matches the word 10, and the checked box matches the word
                   // on.
                   w.sync->optSyncSetQuad10->setChecked(true);
                   w.sync->chkSyncExt->setChecked(true);
                   w.sync->cmdSyncSetQuad->click();
                 },
                 {0x00},
                 ""},
        SameCase{"SyncMode",
                 {"sync-mode", "on", "off"},
                 [](W& w) {
                   // Only the first of the two settings is checked; the second stays unchecked and
                   // corresponds to the word off.
                   w.sync->chkSyncMan->setChecked(true);
                   w.sync->cmdSyncSetMode->click();
                 },
                 {0x02, 0x20},
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The value written to 1f can be read back only if both commands reach the same chip. The second
// run starts with a new one, so its first calstat reports the factory state; self-cal and uncal
// then each change what the following calstat prints.
TEST(Ctl, ChainedCommandsShareOnePortAndOneChip) {
  const auto run = Ctl({"--simulate", "reg-write", "1f", "a5", "reg-read", "1f"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "A5\n");
  const auto cal = Ctl({"--simulate", "calstat", "self-cal", "calstat", "uncal", "on", "calstat"});
  EXPECT_EQ(cal.out, "Factory-CAL valid\nSelf-CAL valid\nUn-CAL invalid\n");
}

TEST(Ctl, NothingIsSentBeforeTheFirstCommandAndLpt2IsTheEmptyPort) {
  RecordingBackend port;
  EXPECT_EQ(Ctl({"reg-read", "3"}, &port).status, 0);
  // Exactly one read is expected, so any set-up traffic ahead of the first command would fail
  // here. With nothing queued, the recording port answers 0xFF.
  EXPECT_EQ(test::Transactions(port.Ops()), (std::vector<test::Txn>{test::R(3, 0xFF)}));
  const auto run = Ctl({"--simulate", "--lpt2", "reg-write", "3", "12", "reg-read", "3"});
  // The 12 written before is not read back: FF is what a port with no chip behind it returns.
  EXPECT_EQ(run.out, "FF\n");
}

TEST(Ctl, DumpPrintsEveryRegister) {
  const auto run = Ctl({"--simulate", "reg-write", "5", "c3", "dump"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  // One line for each address from 0x00 to 0x1F. This is an assertion because the checks below
  // index into the vector.
  ASSERT_EQ(all.size(), 32u);
  EXPECT_EQ(all[0], "00 00");
  EXPECT_EQ(all[5], "05 C3");
  EXPECT_EQ(all[0x0E], "0E 20") << "Factory-CAL, valid";
  // Only the address is compared, which shows that the last line belongs to register 31.
  EXPECT_EQ(all[31].substr(0, 3), "1F ");
}

TEST(Ctl, SmemSaveAndLoadRoundTrip) {
  // The process id keeps test processes running at the same time from sharing the file.
  const fs::path file = fs::temp_directory_path() / ("qv-ctl-smem-" + std::to_string(::getpid()));
  // After the save, address 1 is overwritten with 5 and a self-calibration runs. Reading 77 and 3
  // afterwards therefore proves that the values came from the file, and the last calstat shows
  // that loading leaves the chip in the User-CAL state.
  const auto run = Ctl({"--simulate", "smem-write", "1",         "77",          "smem-write",
                        "132",        "3",          "smem-save", file.string(), "smem-write",
                        "1",          "5",          "self-cal",  "smem-load",   file.string(),
                        "smem-read",  "1",          "smem-read", "132",         "calstat"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "77\n3\nUser-CAL valid\n");
  // Binary mode keeps the carriage return. getline removes only the newline, so the first line,
  // which holds the value of address 1, must still end in \r.
  std::ifstream in(file, std::ios::binary);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, " 77 \r");
  fs::remove(file);
}

TEST(Ctl, SmemLoadOfABadFileIsAnInputErrorAndSendsNothing) {
  const fs::path file = fs::temp_directory_path() / ("qv-ctl-bad-" + std::to_string(::getpid()));
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the command opens it.
  std::ofstream(file) << "1\n2\nthree\n";
  RecordingBackend port;
  const auto run = Ctl({"smem-load", file.string()}, &port);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
  // Two good lines come before the bad one, so an empty record shows that the whole file is
  // checked before the first write.
  EXPECT_TRUE(port.Ops().empty());
  // Removed at this point on purpose: the next run uses the same path to test a file that does not
  // exist, which gives status 1 instead of 2.
  fs::remove(file);
  const auto missing = Ctl({"smem-load", file.string()}, &port);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(port.Ops().empty());
}

TEST(Ctl, RegisterConfigurationsSaveLoadAndVerify) {
  test::TempDir dir;
  const std::string file = (dir / "regs.qvregs").string(), dumped = (dir / "dump.txt").string();
  // The file is saved while the three settings are in force, then the reset clears them, so the
  // verify at the end of the same run has three differences to list.
  const auto saved = Ctl({"--simulate", "config", "sdr,extref", "reg-write", "1f", "a5",
                          "regs-save", file, "sw-reset", "regs-verify", file});
  EXPECT_EQ(saved.status, 1) << "the reset changed what the file holds";
  // Differences come in address order. A register with a name shows it with the address in
  // brackets; 0x1F appears by address alone.
  EXPECT_EQ(saved.out,
            "RegSetup (0x00): file 0x01, chip 0x00\nRegDataSync (0x02): file 0x40, chip 0x00\n"
            "0x1F: file 0xA5, chip 0x00\n");
  // This run has a new chip, so the A5 can only come from the file. The verify adds no output when
  // everything matches.
  const auto loaded = Ctl({"--simulate", "regs-load", file, "regs-verify", file, "reg-read", "1f"});
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "A5\n");
  // One register differs, RegMemAddr, and only it is named.
  const auto address =
      Ctl({"--simulate", "regs-save", file, "reg-write", "10", "05", "regs-verify", file});
  EXPECT_EQ(address.status, 1);
  EXPECT_EQ(address.out, "RegMemAddr (0x10): file 0x00, chip 0x05\n");

  // dump output is a configuration too; its guarded registers are named as skipped.
  std::ofstream(dumped) << Ctl({"--simulate", "reg-write", "3", "7", "dump"}).out;
  const auto from_dump = Ctl({"--simulate", "regs-load", dumped, "reg-read", "3"});
  EXPECT_EQ(from_dump.status, 0) << from_dump.err;
  EXPECT_EQ(from_dump.out, "07\n");
  // Skipping a guarded register is reported on the error stream and leaves the status at 0.
  EXPECT_NE(from_dump.err.find("RegMemCtrl (0x0F) skipped"), std::string::npos) << from_dump.err;

  // Opening the file again truncates it, so the dump is replaced by one good line and one whose
  // value is not hexadecimal.
  std::ofstream(dumped) << "00 00\n01 zz\n";
  RecordingBackend port;
  const auto bad = Ctl({"regs-load", dumped}, &port);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
  EXPECT_TRUE(port.Ops().empty());
}

TEST(Ctl, UsageErrorsReturnTwoAndSendNothing) {
  // Covers an empty command line, options without a command, unknown names, missing arguments and
  // values that are malformed or out of range. The last entry shows that the whole line is checked
  // before anything runs: its valid sw-reset must not be sent.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--simulate"},
      {"frobnicate"},
      {"reg-write", "1f"},
      {"reg-write", "1f", "zz"},
      {"reg-read", "8000"},
      {"config", "sdr,bogus"},
      {"calclk-set", "x"},
      {"smem-read", "40000"},
      {"smem-write", "1"},
      {"uncal", "maybe"},
      {"quad-set", "12", "on"},
      {"sync-mode", "on"},
      {"--bogus", "sw-reset"},
      {"--trace"},
      {"--simulate", "--device", "/dev/parport0", "sw-reset"},
      {"sw-reset", "reg-read", "g"},  // a bad later command stops the earlier ones too
  };
  for (const auto& args : bad) {
    // A new port for each line ties a recorded operation to the line that caused it.
    RecordingBackend port;
    const auto run = Ctl(args, &port);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run.status, 2) << joined;
    EXPECT_FALSE(run.err.empty()) << joined;
    EXPECT_TRUE(run.out.empty()) << joined;
    EXPECT_TRUE(port.Ops().empty()) << joined;
  }
}

TEST(Ctl, PortErrorsReturnOneWithCauseAndFix) {
  // No backend is passed, so the tool has to open the named device itself. The command line is
  // valid, which is why the failure gives 1 and not 2.
  const auto run = Ctl({"--device", "/nonexistent/parport3", "sw-reset"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("/nonexistent/parport3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("modprobe"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());
}

TEST(Ctl, HelpListsEveryCommand) {
  const auto run = Ctl({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* name :
       {"sw-reset",    "hw-reset",   "reg-write", "reg-read",  "config",    "calstat",
        "calclk-get",  "calclk-set", "self-cal",  "fuse-xfer", "smem-read", "fmem-read",
        "smem-write",  "uncal",      "smem-save", "smem-load", "sync-upd",  "sync-alarm",
        "quad-get",    "quad-set",   "sync-mode", "dump",      "regs-save", "regs-load",
        "regs-verify", "--lpt2",     "--vcd"}) {
    EXPECT_NE(run.out.find(name), std::string::npos) << name;
  }
  // Compares only the start of the output, so a new version number does not break the test.
  EXPECT_EQ(Ctl({"--version"}).out.rfind("qv4183ctl ", 0), 0u);
}

}  // namespace
}  // namespace qv
