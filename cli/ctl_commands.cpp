/*
 * Turns command words into functions that can be run later against a port. A table maps each
 * command name to a usage text, an argument count and a factory; Parse finds the name, cuts off
 * that many words and calls the factory, which checks them and returns a Run holding the converted
 * values. A factory has no port to touch, because base and delay arrive with the CommandIo given
 * to the Run. Bad arguments and unreadable files are thrown as BadInput and caught in Parse.
 * Commands that write a file record its path in the ChainParser, so a later reader of that path
 * waits until it runs.
 */
#include "cli/ctl_commands.h"

#include <filesystem>
#include <map>
#include <sstream>

#include "cli/json_text.h"
#include "device/any_register_action.h"
#include "device/calibration_action.h"
#include "device/config_action.h"
#include "device/memory_access.h"
#include "device/memory_action.h"
#include "device/register_config.h"
#include "device/register_map.h"
#include "device/reset_action.h"
#include "device/smem_file.h"
#include "device/sync_action.h"
#include "link/hex_text.h"

namespace qv::ctl {
namespace {

// Thrown while a command is being built and caught in ChainParser::Parse, which puts the command's
// name in front of the message and copies the status. A Run must not throw it, as nothing here
// catches it at that point; a Run returns its status instead.
struct BadInput {
  std::string message;
  int status = 2;
};

using Args = std::vector<std::string>;

// A number with or without 0x; plain digits are read in `radix`.
int Number(const std::string& what, const std::string& text, int radix, int low, int high) {
  std::string digits = text;
  // The prefix overrides the caller's radix, so "0x10" is 16 even where plain digits are decimal.
  // A bare "0x" is too short to be stripped and then fails on its 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    radix = 16;
  }
  long value = 0;
  bool ok = !digits.empty() && digits.size() <= 8;  // eight digits cannot overflow
  for (std::size_t i = 0; ok && i < digits.size(); ++i) {
    const char c = digits[i];
    // 99 is above both radixes in use, so a sign, a space or any other character is refused. A
    // letter gets its hexadecimal value first and is refused by the radix test: 'a' is 10, which
    // is not below 10 for a decimal argument.
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    ok = d < radix;
    // "1F" in radix 16 gives 1, then 1 * 16 + 15 = 31. A refused digit is added too, but the loop
    // then ends and the value is not used.
    value = value * radix + d;
  }
  if (!ok) {
    throw BadInput{what + " \"" + text + "\" is not a " + (radix == 16 ? "hexadecimal" : "decimal") + " number"};
  }
  // The bounds are shown in the radix the text was read in: for a range of 0..255, "256" is
  // answered with 0..255 and "0x100" with 00..FF. The hex form casts to one byte, so a caller's
  // bounds have to lie within 0..255.
  if (value < low || value > high) {
    const bool hex = radix == 16;
    const auto shown = [&](long v) { return hex ? HexByte(static_cast<std::uint8_t>(v)) : std::to_string(v); };
    throw BadInput{what + " \"" + text + "\" is outside " + shown(low) + ".." + shown(high)};
  }
  return static_cast<int>(value);
}

// Plain digits are hexadecimal here, so "10" means register 16. The upper bound follows the
// register count.
std::int16_t Address(const std::string& text) {
  return static_cast<std::int16_t>(Number("ADDR", text, 16, 0, reg::kRegisterCount - 1));
}
// The radix belongs to the command: "10" is 16 as the DATA of reg-write but ten as the VALUE of
// smem-write.
std::int16_t Byte(const std::string& what, const std::string& text, int radix) {
  return static_cast<std::int16_t>(Number(what, text, radix, 0, 0xFF));
}

// The match is exact, so "ON" or "1" is refused rather than read as a guess.
bool OnOff(const std::string& what, const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw BadInput{what + " \"" + text + "\" must be on or off"};
}

// Compares with the captions that quad-get prints, so its output can be given back to quad-set.
// The text is not read as a number.
int Quadrant(const std::string& text) {
  for (int q = 0; q < 4; ++q) {
    if (text == QuadrantCaption(q)) return q;
  }
  throw BadInput{"QUAD \"" + text + "\" must be 00, 01, 10 or 11"};
}

// The flags named are set, every other one cleared, as the panel's controls
// would be; 3-Wire and LSB 1st cannot be chosen there and stay clear.
ConfigSettings Flags(const std::string& text) {
  ConfigSettings s{false, false, false, false, false, false, false, false, false, false};
  // Accepted as the whole text alone; in a list such as "sdr,none" it is refused below as an
  // unknown flag.
  if (text == "none") return s;
  std::istringstream in(text);
  // A doubled comma gives an empty flag, which is refused. A comma at the end gives no further
  // flag, as getline finds nothing after it. Naming a flag twice changes nothing.
  for (std::string flag; std::getline(in, flag, ',');) {
    if (flag == "sdr") s.sdr = true;
    else if (flag == "unsigned") s.unsigned_format = true;
    else if (flag == "inv-dclk-in") s.inv_dclk_in = true;
    else if (flag == "inv-dclk-out") s.inv_dclk_out = true;
    else if (flag == "dis-dclk-out") s.dis_dclk_out = true;
    else if (flag == "sleep") s.sleep = true;
    else if (flag == "pwrdwn") s.power_down = true;
    else if (flag == "extref") s.ext_ref = true;
    else throw BadInput{"FLAGS: unknown flag \"" + flag + "\" (sdr, unsigned, inv-dclk-in, inv-dclk-out, "
                        "dis-dclk-out, sleep, pwrdwn, extref, or none)"};
  }
  return s;
}

// A file that opens but does not parse is bad input, not a file error.
int FileResult(const SmemFileResult& result, std::ostream& err) {
  if (result.ok) return 0;
  err << "qv4183ctl: " << result.message << "\n";
  return result.bad_content ? 2 : 1;
}

// A command with no output that always succeeds.
template <typename F>
Run Quiet(F action) {
  // The action is captured by copy, and with it the values its factory converted, so the Run does
  // not depend on the argument words still existing.
  return [action](const CommandIo& io) {
    action(io.base, io.delay);
    return 0;
  };
}

// A command that reports one number.
template <typename F>
Run Reported(F read) {
  return [read](const CommandIo& io) {
    // The read happens when the command runs. Its decimal text serves both outputs, since a plain
    // decimal integer is already valid JSON.
    const int value = read(io.base, io.delay);
    io.output.Line(std::to_string(value));
    io.output.Member("value", std::to_string(value));
    return 0;
  };
}

// Shared by smem-read and fmem-read, which differ in the read function they pass. LOC is converted
// before the lambda is made, so a bad one is refused during parsing.
Run PrintMemory(std::int16_t (*read)(std::int16_t, std::int16_t, std::int16_t), const Args& a) {
  const auto location = static_cast<std::int16_t>(Number("LOC", a[0], 10, 0, 255));
  return Reported([=](auto b, auto d) { return read(b, location, d); });
}

// The caller names the two value members, so regs-load can say "wrote" and "read" where
// regs-verify says "file" and "chip". A register without a name gives a JSON null, not an empty
// string.
std::string DifferenceJson(const RegisterDifference& d, const char* expected, const char* actual) {
  const auto name = reg::RegisterName(d.address);
  return JsonObject({{"address", std::to_string(d.address)},
                     {"register", name ? JsonString(*name) : "null"},
                     {expected, std::to_string(d.expected)},
                     {actual, std::to_string(d.actual)}});
}

// The configuration a load or verify uses: read now, or when its turn
// comes if an earlier command of the chain writes it.
std::function<RegisterFile()> ConfigSource(const std::string& path, ChainParser& chain) {
  // A deferred read reports failure in the returned RegisterFile, not by a throw, so the Run has
  // to test ok before it uses the settings.
  if (chain.WrittenEarlier(path)) return [path] { return ReadRegisterFile(path); };
  RegisterFile file = ReadRegisterFile(path);
  // Throwing here makes the whole chain fail in parsing, before its first command has run.
  if (!file.ok) throw BadInput{file.message, file.bad_content ? 2 : 1};
  // The function keeps a copy of the parsed file. The Run therefore uses exactly what was checked,
  // even if the file on disk changes while earlier commands run.
  return [file] { return file; };
}

// The SMEM counterpart of ConfigSource, with the same timing, the same copy and the same split of
// status between 2 and 1.
std::function<SmemParse()> SmemSource(const std::string& path, ChainParser& chain) {
  if (chain.WrittenEarlier(path)) return [path] { return ReadSmemFile(path); };
  SmemParse parse = ReadSmemFile(path);
  if (!parse.ok) throw BadInput{parse.message, parse.bad_content ? 2 : 1};
  return [parse] { return parse; };
}

// Does at run time what throwing BadInput does during parsing. It is reached for deferred files,
// because a file read during parsing has already been found ok.
int RefusedFile(const std::string& message, bool bad_content, std::ostream& err) {
  err << "qv4183ctl: " << message << "\n";
  return bad_content ? 2 : 1;
}

// The count is exact: there are no optional arguments. The factory runs during parsing, may throw
// BadInput, and must return a Run that owns all it needs, since the argument list it is given is a
// reference.
struct CommandDef {
  const char* usage;
  std::size_t args;
  std::function<Run(const Args&, ChainParser&)> make;
};

// Built on the first call and constant afterwards. The map is ordered by name, which also sets the
// order of the lines in CommandHelp. A new command needs one entry here, with a count that agrees
// with the indexes its factory uses.
const std::map<std::string, CommandDef>& Table() {
  static const std::map<std::string, CommandDef> table = {
      {"sw-reset", {"sw-reset", 0, [](const Args&, ChainParser&) { return Quiet([](auto b, auto d) { SoftwareReset(b, d); }); }}},
      {"hw-reset", {"hw-reset", 0, [](const Args&, ChainParser&) { return Quiet([](auto b, auto) { HardwareReset(b); }); }}},
      {"reg-write",
       {"reg-write ADDR DATA  (hex: ADDR 00..1F, DATA 00..FF)", 2,
        [](const Args& a, ChainParser&) {
          // Both words are converted before the lambda is made, so a wrong DATA stops the chain
          // before the address is touched.
          const auto address = Address(a[0]);
          const auto value = Byte("DATA", a[1], 16);
          return Quiet([=](auto b, auto d) { WriteAnyRegister(b, address, value, d); });
        }}},
      {"reg-read",
       {"reg-read ADDR  (hex 00..1F; prints two hex digits)", 1,
        [](const Args& a, ChainParser&) -> Run {
          const auto address = Address(a[0]);
          return [=](const CommandIo& io) {
            const std::string hex = ReadAnyRegister(io.base, address, io.delay);
            io.output.Line(hex);
            // The register arrives as hexadecimal text. People get it unchanged, while JSON gets
            // the number in decimal: "1F" becomes 31.
            io.output.Member("value", std::to_string(std::stoi(hex, nullptr, 16)));
            return 0;
          };
        }}},
      {"config",
       {"config FLAGS  (sdr,unsigned,inv-dclk-in,inv-dclk-out,dis-dclk-out,sleep,pwrdwn,extref | none)", 1,
        [](const Args& a, ChainParser&) {
          const auto settings = Flags(a[0]);
          return Quiet([=](auto b, auto d) { SetConfigurationRegisters(b, settings, d); });
        }}},
      {"calstat",
       {"calstat  (prints the lit status and valid or invalid)", 0,
        [](const Args&, ChainParser&) -> Run {
          return [](const CommandIo& io) {
            const auto status = GetCalStatus(io.base, io.delay);
            // The status can be absent; "none" then stands in both outputs, so the JSON member
            // stays a string. Validity is reported either way.
            const std::string caption = status.calstat ? CalStatCaption(*status.calstat) : "none";
            io.output.Line(caption + (status.valid ? " valid" : " invalid"));
            io.output.Member("status", JsonString(caption));
            io.output.Member("valid", status.valid ? "true" : "false");
            return 0;
          };
        }}},
      {"calclk-get",
       {"calclk-get  (prints 0..7)", 0,
        [](const Args&, ChainParser&) { return Reported([](auto b, auto d) { return GetCalClk(b, d); }); }}},
      {"calclk-set",
       {"calclk-set N  (0..7, written as the whole of RegCal)", 1,
        [](const Args& a, ChainParser&) {
          const auto value = static_cast<std::int16_t>(Number("N", a[0], 10, 0, 7));
          return Quiet([=](auto b, auto d) { SetCalClk(b, value, d); });
        }}},
      {"self-cal", {"self-cal", 0, [](const Args&, ChainParser&) { return Quiet([](auto b, auto d) { SelfCalibrate(b, d); }); }}},
      {"fuse-xfer",
       {"fuse-xfer", 0, [](const Args&, ChainParser&) { return Quiet([](auto b, auto d) { TransferFmemToSmem(b, d); }); }}},
      {"smem-read", {"smem-read LOC  (0..255; prints decimal)", 1, [](const Args& a, ChainParser&) { return PrintMemory(SMEMRead, a); }}},
      {"fmem-read", {"fmem-read LOC  (0..255; prints decimal)", 1, [](const Args& a, ChainParser&) { return PrintMemory(FMEMRead, a); }}},
      {"smem-write",
       {"smem-write LOC VALUE  (0..255 each)", 2,
        [](const Args& a, ChainParser&) {
          const auto location = static_cast<std::int16_t>(Number("LOC", a[0], 10, 0, 255));
          const auto value = Byte("VALUE", a[1], 10);
          return Quiet([=](auto b, auto d) { MemWrite(b, location, value, d); });
        }}},
      {"uncal",
       {"uncal on|off", 1,
        [](const Args& a, ChainParser&) {
          const bool on = OnOff("uncal", a[0]);
          return Quiet([=](auto b, auto d) { SetUnCal(b, on, d); });
        }}},
      {"smem-save",
       {"smem-save FILE  (SMEM 1..132)", 1,
        [](const Args& a, ChainParser& chain) -> Run {
          const std::string path = a[0];
          // Recorded by the factory, not by the Run: the commands further on are parsed before
          // this one has run, and they need to know that the file is still to be written.
          chain.Writes(path);
          return [=](const CommandIo& io) {
            return FileResult(SaveSmemToFile(io.base, path, nullptr, io.delay), io.err);
          };
        }}},
      {"smem-load",
       {"smem-load FILE  (checked whole first; then SMEM from location 1)", 1,
        [](const Args& a, ChainParser& chain) -> Run {
          const auto source = SmemSource(a[0], chain);
          return [=](const CommandIo& io) {
            // Gives the copy checked during parsing, or reads the file now if an earlier command
            // of the chain was to write it. The test that follows matters in the second case.
            const SmemParse parse = source();
            if (!parse.ok) return RefusedFile(parse.message, parse.bad_content, io.err);
            return FileResult(WriteSmemValues(io.base, parse.values, nullptr, io.delay), io.err);
          };
        }}},
      {"smem-verify",
       {"smem-verify FILE  (reads SMEM 1..n, n the file's lines; prints each difference)", 1,
        [](const Args& a, ChainParser& chain) -> Run {
          const auto source = SmemSource(a[0], chain);
          const std::string path = a[0];
          return [=](const CommandIo& io) {
            const SmemParse parse = source();
            if (!parse.ok) return RefusedFile(parse.message, parse.bad_content, io.err);
            const auto differences = VerifySmemValues(io.base, parse.values, nullptr, io.delay);
            std::vector<std::string> json;
            for (const auto& d : differences) {
              io.output.Line("location " + std::to_string(d.location) + ": file " + std::to_string(d.file) +
                             ", chip " + std::to_string(d.chip));
              json.push_back(JsonObject({{"location", std::to_string(d.location)},
                                         {"file", std::to_string(d.file)},
                                         {"chip", std::to_string(d.chip)}}));
            }
            // Counts the values compared, so a reader of the JSON can tell how much an empty list
            // of differences covers. Both members are set before the status is chosen and are
            // there on a match as well.
            io.output.Member("locations", std::to_string(parse.values.size()));
            io.output.Member("differences", JsonArray(json));
            if (differences.empty()) return 0;
            io.err << "qv4183ctl: " << differences.size() << " SMEM location(s) differ from " << path << "\n";
            return 1;
          };
        }}},
      {"sync-upd", {"sync-upd", 0, [](const Args&, ChainParser&) { return Quiet([](auto b, auto d) { SendSyncUpd(b, d); }); }}},
      {"sync-alarm",
       {"sync-alarm  (prints 0 or 1)", 0,
        [](const Args&, ChainParser&) {
          // The result is compared with the character '1', not the number; any other character is
          // reported as 0.
          return Reported([](auto b, auto d) { return GetSyncAlarm(b, d) == '1' ? 1 : 0; });
        }}},
      {"quad-get",
       {"quad-get  (prints 00..11)", 0,
        [](const Args&, ChainParser&) -> Run {
          return [](const CommandIo& io) {
            const auto q = GetQuadrant(io.base, io.delay);
            // No quadrant is a failure of its own: status 1, a message on err, and neither a line
            // nor a member.
            if (!q) {
              io.err << "qv4183ctl: quad-get: no quadrant read\n";
              return 1;
            }
            io.output.Line(QuadrantCaption(*q));
            // Quoted because a caption such as 01 is not a valid JSON number.
            io.output.Member("value", JsonString(QuadrantCaption(*q)));
            return 0;
          };
        }}},
      {"quad-set",
       {"quad-set QUAD on|off  (quadrant and External Mode)", 2,
        [](const Args& a, ChainParser&) {
          const int q = Quadrant(a[0]);
          const bool external = OnOff("external mode", a[1]);
          // SetQuadrant takes the external flag before the quadrant, the reverse of the order on
          // the command line.
          return Quiet([=](auto b, auto d) { SetQuadrant(b, external, q, d); });
        }}},
      {"sync-mode",
       {"sync-mode on|off on|off  (manual, external)", 2,
        [](const Args& a, ChainParser&) {
          const bool manual = OnOff("manual mode", a[0]);
          const bool external = OnOff("external mode", a[1]);
          return Quiet([=](auto b, auto d) { SetSyncMode(b, manual, external, d); });
        }}},
      {"dump",
       {"dump  (registers 00..1F as \"AA VV\" lines)", 0,
        [](const Args&, ChainParser&) -> Run {
          return [](const CommandIo& io) {
            std::vector<std::pair<std::string, std::string>> values;
            for (int address = 0; address < reg::kRegisterCount; ++address) {
              const std::string hex = ReadAnyRegister(io.base, static_cast<std::int16_t>(address), io.delay);
              // The address in two hex digits is both the start of the line and the JSON key,
              // while the JSON value is decimal: a register 0A holding 1F prints "0A 1F" and gives
              // "0A": 31.
              const std::string at = HexByte(static_cast<std::uint8_t>(address));
              io.output.Line(at + " " + hex);
              values.emplace_back(at, std::to_string(std::stoi(hex, nullptr, 16)));
            }
            io.output.Member("value", JsonObject(values));
            return 0;
          };
        }}},
      {"regs-save",
       {"regs-save FILE  (the register configuration, read from the chip)", 1,
        [](const Args& a, ChainParser& chain) -> Run {
          const std::string path = a[0];
          // As in smem-save, this has to happen during parsing so that a later regs-load or
          // regs-verify of the same file waits for it.
          chain.Writes(path);
          return [=](const CommandIo& io) {
            const auto result = SaveConfiguration(io.base, path, {io.program, io.port}, nullptr, io.delay);
            // Any failure is status 1 here: this command parses no file, so there is no bad
            // content to tell apart.
            if (result.ok) return 0;
            io.err << "qv4183ctl: " << result.message << "\n";
            return 1;
          };
        }}},
      {"regs-load",
       {"regs-load FILE  (checked whole first; writes the registers, then reads each back)", 1,
        [](const Args& a, ChainParser& chain) -> Run {
          const auto source = ConfigSource(a[0], chain);
          return [=](const CommandIo& io) {
            const RegisterFile file = source();
            if (!file.ok) return RefusedFile(file.message, file.bad_content, io.err);
            std::vector<std::string> skipped;
            // Notes on skipped entries go to err and into the JSON, but they do not change the
            // exit status.
            for (const auto& note : file.skipped) {
              io.err << "qv4183ctl: " << note << "\n";
              skipped.push_back(JsonString(note));
            }
            const auto differences = WriteConfiguration(io.base, file.settings, nullptr, io.delay);
            std::vector<std::string> json;
            for (const auto& d : differences) {
              io.err << "qv4183ctl: read back differs: " << DescribeDifference(d, "wrote", "read") << "\n";
              json.push_back(DifferenceJson(d, "wrote", "read"));
            }
            // The number of settings taken from the file. It is not reduced by differences found
            // on reading back, which are listed apart and give status 1.
            io.output.Member("written", std::to_string(file.settings.size()));
            io.output.Member("skipped", JsonArray(skipped));
            io.output.Member("differences", JsonArray(json));
            return differences.empty() ? 0 : 1;
          };
        }}},
      {"regs-verify",
       {"regs-verify FILE  (reads and compares, writes nothing; prints differences)", 1,
        [](const Args& a, ChainParser& chain) -> Run {
          const auto source = ConfigSource(a[0], chain);
          const std::string path = a[0];
          return [=](const CommandIo& io) {
            const RegisterFile file = source();
            if (!file.ok) return RefusedFile(file.message, file.bad_content, io.err);
            const auto differences = VerifyConfiguration(io.base, file.settings, nullptr, io.delay);
            std::vector<std::string> json;
            for (const auto& d : differences) {
              // Differences are what this command is asked for, so they go to the output;
              // regs-load sends its own to err.
              io.output.Line(DescribeDifference(d, "file", "chip"));
              json.push_back(DifferenceJson(d, "file", "chip"));
            }
            io.output.Member("differences", JsonArray(json));
            if (!differences.empty()) {
              io.err << "qv4183ctl: " << differences.size() << " register(s) differ from " << path << "\n";
            }
            return differences.empty() ? 0 : 1;
          };
        }}},
  };
  return table;
}

// Puts paths in a form that can be compared, so that two spellings of an existing file, through a
// symlink or "..", come out equal. weakly_canonical is used because it accepts a path whose last
// parts do not exist, as is usual before a save. If it fails, the absolute path is tidied by its
// text alone.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::absolute(path, ec).lexically_normal().string() : canonical.string();
}

}  // namespace

void ChainParser::Writes(const std::string& path) { written_.push_back(Canonical(path)); }

// Factories run in chain order, so this sees the commands to the left. In "smem-save a smem-load
// a" the load waits; in "smem-load a smem-save a" the file is read during parsing.
bool ChainParser::WrittenEarlier(const std::string& path) const {
  const std::string canonical = Canonical(path);
  for (const auto& w : written_) {
    if (w == canonical) return true;
  }
  return false;
}

// On failure the commands parsed before the bad one stay in `into`, so a caller has to look at the
// error before running anything.
bool ChainParser::Parse(const std::vector<std::string>& words, std::size_t first, Parsed& into) {
  // The step is at the end of the body, because it depends on how many arguments the command
  // takes.
  for (std::size_t i = first; i < words.size();) {
    const std::string& name = words[i];
    const auto def = Table().find(name);
    if (def == Table().end()) {
      // check has no entry in the table, so it arrives here as unknown and gets its own message.
      into.error = name == "check" ? "check runs alone: qv4183ctl [options] check"
                                   : "unknown command \"" + name + "\" (see --help)";
      return false;
    }
    // i + args is the index of the last argument. With the two words "reg-write 05", 0 + 2 >= 2 is
    // refused; a third word lets it pass. This looks at the end of the words alone: if a command
    // follows, its name is taken as the missing argument.
    if (i + def->second.args >= words.size()) {
      into.error = name + ": needs " + std::to_string(def->second.args) + " argument(s): " + def->second.usage;
      return false;
    }
    const Args args(words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    words.begin() + static_cast<std::ptrdiff_t>(i + 1 + def->second.args));
    try {
      // The factory runs before push_back, so a throw adds no half-made command. It gets this
      // parser in order to record or look up paths.
      into.commands.push_back({name, args, def->second.make(args, *this)});
    } catch (const BadInput& bad) {
      into.error = name + ": " + bad.message;
      into.status = bad.status;
      return false;
    }
    // Moves past the name and its arguments: a reg-write at index 0 puts the next command at index
    // 3.
    i += 1 + def->second.args;
  }
  return true;
}

Parsed ParseCommands(const std::vector<std::string>& words, std::size_t first) {
  Parsed parsed;
  ChainParser chain;
  // An empty chain is an error too, with the default status 2. It is tested after a successful
  // parse, so it cannot replace the message of a failed one. The ChainParser is new for each call,
  // and no path is remembered from one chain to the next.
  if (chain.Parse(words, first, parsed) && parsed.commands.empty()) parsed.error = "no command given (see --help)";
  return parsed;
}

std::string CommandHelp() {
  // Written by hand because check is not in the table; the other lines follow in the order of the
  // map.
  std::string help = "  check  (alone: the port, and whether a board answers; exit 0, 3 none answering, 1)\n";
  for (const auto& [name, def] : Table()) help += std::string("  ") + def.usage + "\n";
  return help;
}

}  // namespace qv::ctl
