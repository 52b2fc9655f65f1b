#pragma once
// Register configurations: a plain text file of register values that can be
// diffed and edited, saved from the chip and written back to it.
//
//   # QV4183 register configuration
//   # program: qv4183ctl 1.0.0
//   # date: 2026-12-22 18:00:00 UTC
//   # port: LPT1 0x378, simulated QV4183
//   0x00 0x00  # RegSetup SPI=4-Wire ORDER=MSB-1st SWRESET=0 ...
//   0x01 0x00
//
// One register a line: address and value, both hexadecimal with or without
// 0x; '#' starts a comment; blank lines are allowed. The "AA VV" lines of
// `qv4183ctl dump` are a configuration too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/delay.h"
#include "link/failure.h"

namespace qv {

inline constexpr std::size_t kConfigLineLimit = 1000;
inline constexpr std::size_t kConfigFileLimit = 1 << 20;

// Registers a configuration never writes: every write of RegMemCtrl starts a
// command, RegSyncStatus is the chip's report.
bool IsGuardedRegister(int address);
// The bits of a register that hold state a configuration carries: not the
// chip's read-only reports, not strobes, not commands. 0xFF for an
// unnamed register.
std::uint8_t StateMask(int address);
// What a configuration writes for `value`: strobe bits (software reset,
// SYNCUPD) cleared so that loading never starts them.
std::uint8_t WritableValue(int address, std::uint8_t value);

struct RegisterSetting {
  int address;
  std::uint8_t value;
  int line;  // where the file gave it (0 when not from a file)
};

// Failure: what was wrong, naming the file and line; bad_content: the file
// opened but a line is wrong.
struct RegisterFile : Failure {
  bool ok = false;
  std::vector<RegisterSetting> settings;  // ascending by address, guarded ones left out
  std::vector<std::string> skipped;       // what was left out and why, one text each
};

RegisterFile ParseRegisterFile(std::string_view content, const std::string& name);
// Opens, reads and parses `path`; never throws.
RegisterFile ReadRegisterFile(const std::filesystem::path& path);
// The whole text of a file read elsewhere (an upload), taken as
// ReadRegisterFile takes a file: refused beyond kConfigFileLimit bytes.
RegisterFile ParseRegisterText(std::string_view text, const std::string& name);

// The file text for `values` (address, value) with the header lines.
struct ConfigHeader {
  std::string program;  // "qv4183ctl 1.0.0"
  std::string port;     // "LPT1 0x378, simulated QV4183"
};
std::string FormatRegisterFile(const std::vector<RegisterSetting>& values,
                               const ConfigHeader& header);

// The addresses a configuration holds: all 32 but the guarded ones, ascending.
std::vector<int> ConfigAddresses();

struct RegisterDifference {
  int address;
  std::uint8_t expected;  // written, or what the file says
  std::uint8_t actual;    // read back
};
// "RegCal (0x0E): file 0x07, chip 0x05" with `expected_word` "file" or "wrote".
std::string DescribeDifference(const RegisterDifference& d, const char* expected_word,
                               const char* actual_word);

// Told each register just before it is read or written.
using RegisterProgress = std::function<void(int address)>;

// Reads the configuration's registers ascending.
std::vector<RegisterSetting> ReadConfiguration(std::int16_t base, const RegisterProgress& progress,
                                               std::int16_t delay = SPIDelay);
// Writes every setting ascending (strobes masked), then reads each back and
// returns those whose state bits differ.
std::vector<RegisterDifference> WriteConfiguration(std::int16_t base,
                                                   const std::vector<RegisterSetting>& settings,
                                                   const RegisterProgress& progress,
                                                   std::int16_t delay = SPIDelay);
// Reads each register of the settings and returns those whose state bits
// differ; writes nothing.
std::vector<RegisterDifference> VerifyConfiguration(std::int16_t base,
                                                    const std::vector<RegisterSetting>& settings,
                                                    const RegisterProgress& progress,
                                                    std::int16_t delay = SPIDelay);

struct ConfigSaveResult : Failure {
  bool ok = false;
  bool started = false;                 // the registers were read
  std::vector<RegisterSetting> values;  // what was read (and saved when ok)
};
// Reads the registers, then replaces `path` with them atomically.
ConfigSaveResult SaveConfiguration(std::int16_t base, const std::filesystem::path& path,
                                   const ConfigHeader& header, const RegisterProgress& progress,
                                   std::int16_t delay = SPIDelay);

}  // namespace qv
