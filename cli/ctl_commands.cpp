#include "cli/ctl_commands.h"

#include <map>
#include <sstream>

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
#include "device/typed_number.h"
#include "link/hex_text.h"

namespace qv::ctl {
namespace {

struct BadInput {
  std::string message;
};

using Args = std::vector<std::string>;

std::int16_t Hex(const std::string& what, const std::string& text) {
  const auto n = ParseHex16(text);
  if (!n.ok) throw BadInput{what + " \"" + text + "\" " + n.problem};
  return n.value;
}

std::int16_t Decimal(const std::string& what, const std::string& text) {
  const auto n = ParseDecimal16(text);
  if (!n.ok) throw BadInput{what + " \"" + text + "\" " + n.problem};
  return n.value;
}

bool OnOff(const std::string& what, const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw BadInput{what + " \"" + text + "\" must be on or off"};
}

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
  if (text == "none") return s;
  std::istringstream in(text);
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
  return [action](const CommandIo& io) {
    action(io.base);
    return 0;
  };
}

// A command that prints what `read` returns as one line.
template <typename F>
Run Printed(F read) {
  return [read](const CommandIo& io) {
    io.out << read(io.base) << "\n";
    return 0;
  };
}

Run PrintMemory(std::int16_t (*read)(std::int16_t, std::int16_t, std::int16_t), const Args& a) {
  const auto location = Decimal("LOC", a[0]);
  return Printed([=](auto b) { return read(b, location, SPIDelay); });
}

struct CommandDef {
  const char* usage;
  std::size_t args;
  std::function<Run(const Args&)> make;
};

const std::map<std::string, CommandDef>& Table() {
  static const std::map<std::string, CommandDef> table = {
      {"sw-reset", {"sw-reset", 0, [](const Args&) { return Quiet([](auto b) { SoftwareReset(b); }); }}},
      {"hw-reset", {"hw-reset", 0, [](const Args&) { return Quiet([](auto b) { HardwareReset(b); }); }}},
      {"reg-write",
       {"reg-write ADDR DATA  (hex)", 2,
        [](const Args& a) {
          const auto value = Hex("DATA", a[1]);
          const auto address = Hex("ADDR", a[0]);
          return Quiet([=](auto b) { WriteAnyRegister(b, address, value); });
        }}},
      {"reg-read",
       {"reg-read ADDR  (hex; prints two hex digits)", 1,
        [](const Args& a) {
          const auto address = Hex("ADDR", a[0]);
          return Printed([=](auto b) { return ReadAnyRegister(b, address); });
        }}},
      {"config",
       {"config FLAGS  (sdr,unsigned,inv-dclk-in,inv-dclk-out,dis-dclk-out,sleep,pwrdwn,extref | none)", 1,
        [](const Args& a) {
          const auto settings = Flags(a[0]);
          return Quiet([=](auto b) { SetConfigurationRegisters(b, settings); });
        }}},
      {"calstat",
       {"calstat  (prints the lit status and valid or invalid)", 0,
        [](const Args&) {
          return Printed([](auto b) {
            const auto status = GetCalStatus(b);
            return std::string(status.calstat ? CalStatCaption(*status.calstat) : "none") +
                   (status.valid ? " valid" : " invalid");
          });
        }}},
      {"calclk-get",
       {"calclk-get  (prints 0..7)", 0,
        [](const Args&) { return Printed([](auto b) { return GetCalClk(b); }); }}},
      {"calclk-set",
       {"calclk-set N  (decimal, the whole register)", 1,
        [](const Args& a) {
          const auto value = Decimal("N", a[0]);
          return Quiet([=](auto b) { SetCalClk(b, value); });
        }}},
      {"self-cal", {"self-cal", 0, [](const Args&) { return Quiet([](auto b) { SelfCalibrate(b); }); }}},
      {"fuse-xfer",
       {"fuse-xfer", 0, [](const Args&) { return Quiet([](auto b) { TransferFmemToSmem(b); }); }}},
      {"smem-read", {"smem-read LOC  (prints decimal)", 1, [](const Args& a) { return PrintMemory(SMEMRead, a); }}},
      {"fmem-read", {"fmem-read LOC  (prints decimal)", 1, [](const Args& a) { return PrintMemory(FMEMRead, a); }}},
      {"smem-write",
       {"smem-write LOC VALUE  (decimal)", 2,
        [](const Args& a) {
          const auto value = Decimal("VALUE", a[1]);
          const auto location = Decimal("LOC", a[0]);
          return Quiet([=](auto b) { MemWrite(b, location, value, SPIDelay); });
        }}},
      {"uncal",
       {"uncal on|off", 1,
        [](const Args& a) {
          const bool on = OnOff("uncal", a[0]);
          return Quiet([=](auto b) { SetUnCal(b, on); });
        }}},
      {"smem-save",
       {"smem-save FILE  (SMEM 1..132)", 1,
        [](const Args& a) -> Run {
          const std::string path = a[0];
          return [=](const CommandIo& io) {
            return FileResult(SaveSmemToFile(io.base, path, [](int) {}), io.err);
          };
        }}},
      {"smem-load",
       {"smem-load FILE", 1,
        [](const Args& a) -> Run {
          const std::string path = a[0];
          return [=](const CommandIo& io) {
            return FileResult(LoadSmemFromFile(io.base, path, [](int) {}), io.err);
          };
        }}},
      {"sync-upd", {"sync-upd", 0, [](const Args&) { return Quiet([](auto b) { SendSyncUpd(b); }); }}},
      {"sync-alarm",
       {"sync-alarm  (prints 0 or 1)", 0,
        [](const Args&) { return Printed([](auto b) { return GetSyncAlarm(b); }); }}},
      {"quad-get",
       {"quad-get  (prints 00..11)", 0,
        [](const Args&) -> Run {
          return [](const CommandIo& io) {
            const auto q = GetQuadrant(io.base);
            if (!q) {
              io.err << "qv4183ctl: quad-get: no quadrant read\n";
              return 1;
            }
            io.out << QuadrantCaption(*q) << "\n";
            return 0;
          };
        }}},
      {"quad-set",
       {"quad-set QUAD on|off  (quadrant and External Mode)", 2,
        [](const Args& a) {
          const int q = Quadrant(a[0]);
          const bool external = OnOff("external mode", a[1]);
          return Quiet([=](auto b) { SetQuadrant(b, external, q); });
        }}},
      {"sync-mode",
       {"sync-mode on|off on|off  (manual, external)", 2,
        [](const Args& a) {
          const bool manual = OnOff("manual mode", a[0]);
          const bool external = OnOff("external mode", a[1]);
          return Quiet([=](auto b) { SetSyncMode(b, manual, external); });
        }}},
      {"dump",
       {"dump  (registers 00..1F as \"AA VV\" lines)", 0,
        [](const Args&) -> Run {
          return [](const CommandIo& io) {
            for (int address = 0; address < reg::kRegisterCount; ++address) {
              io.out << HexByte(static_cast<std::uint8_t>(address)) << " "
                     << ReadAnyRegister(io.base, static_cast<std::int16_t>(address)) << "\n";
            }
            return 0;
          };
        }}},
      {"regs-save",
       {"regs-save FILE  (the register configuration, read from the chip)", 1,
        [](const Args& a) -> Run {
          const std::string path = a[0];
          return [=](const CommandIo& io) {
            const auto result = SaveConfiguration(io.base, path, {io.program, io.port}, nullptr);
            if (result.ok) return 0;
            io.err << "qv4183ctl: " << result.message << "\n";
            return 1;
          };
        }}},
      {"regs-load",
       {"regs-load FILE  (writes the registers, then reads each back)", 1,
        [](const Args& a) -> Run {
          const std::string path = a[0];
          return [=](const CommandIo& io) {
            const auto file = ReadRegisterFile(path);
            if (!file.ok) {
              io.err << "qv4183ctl: " << file.message << "\n";
              return file.bad_content ? 2 : 1;
            }
            for (const auto& note : file.skipped) io.err << "qv4183ctl: " << note << "\n";
            const auto differences = WriteConfiguration(io.base, file.settings, nullptr);
            for (const auto& d : differences) {
              io.err << "qv4183ctl: read back differs: " << DescribeDifference(d, "wrote", "read") << "\n";
            }
            return differences.empty() ? 0 : 1;
          };
        }}},
      {"regs-verify",
       {"regs-verify FILE  (reads and compares, writes nothing; prints differences)", 1,
        [](const Args& a) -> Run {
          const std::string path = a[0];
          return [=](const CommandIo& io) {
            const auto file = ReadRegisterFile(path);
            if (!file.ok) {
              io.err << "qv4183ctl: " << file.message << "\n";
              return file.bad_content ? 2 : 1;
            }
            const auto differences = VerifyConfiguration(io.base, file.settings, nullptr);
            for (const auto& d : differences) io.out << DescribeDifference(d, "file", "chip") << "\n";
            if (!differences.empty()) {
              io.err << "qv4183ctl: " << differences.size() << " register(s) differ from " << path << "\n";
            }
            return differences.empty() ? 0 : 1;
          };
        }}},
  };
  return table;
}

}  // namespace

Parsed ParseCommands(const std::vector<std::string>& words, std::size_t first) {
  Parsed parsed;
  for (std::size_t i = first; i < words.size();) {
    const std::string& name = words[i];
    const auto def = Table().find(name);
    if (def == Table().end()) {
      parsed.error = "unknown command \"" + name + "\" (see --help)";
      return parsed;
    }
    if (i + def->second.args >= words.size()) {
      parsed.error = name + ": needs " + std::to_string(def->second.args) +
                     " argument(s): " + def->second.usage;
      return parsed;
    }
    const Args args(words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    words.begin() + static_cast<std::ptrdiff_t>(i + 1 + def->second.args));
    try {
      parsed.commands.push_back({name, def->second.make(args)});
    } catch (const BadInput& bad) {
      parsed.error = name + ": " + bad.message;
      return parsed;
    }
    i += 1 + def->second.args;
  }
  if (parsed.commands.empty()) parsed.error = "no command given (see --help)";
  return parsed;
}

std::string CommandHelp() {
  std::string help;
  for (const auto& [name, def] : Table()) help += std::string("  ") + def.usage + "\n";
  return help;
}

}  // namespace qv::ctl
