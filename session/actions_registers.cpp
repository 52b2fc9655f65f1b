// Rows: the resets, any register by address, the configuration registers,
// and the register dump.

#include <array>

#include "device/any_register_action.h"
#include "device/config_action.h"
#include "device/register_io.h"
#include "device/register_map.h"
#include "device/reset_action.h"
#include "session/action_rows.h"

namespace qv::rows {
namespace {

// The upper bound comes from the register count, so the last address accepted is also the last one
// that Dump() reads.
constexpr Argument kAddress{.usage = "ADDR",
                            .label = "ADDR",
                            .keyword = "address",
                            .kind = ArgKind::Hex,
                            .low = 0,
                            .high = reg::kRegisterCount - 1,
                            .help = "the register's address"};
// The address has to stay first, because reg-read takes this table cut to one entry.
constexpr Argument kWriteArgs[] = {
    kAddress,
    {.usage = "DATA",
     .label = "DATA",
     .keyword = "value",
     .kind = ArgKind::Hex,
     .low = 0,
     .high = 0xFF,
     .help = "the byte to write"},
};

// Built from kConfigFlags at compile time, so the choices offered keep its order. Configure() and
// ConfigEffect() rely on that: flag i of the argument is kConfigFlags[i].
constexpr auto kConfigFlagNames = [] {
  std::array<std::string_view, kConfigFlagCount> names{};
  for (std::size_t i = 0; i < kConfigFlagCount; ++i) names[i] = kConfigFlags[i].name;
  return names;
}();
// The --help line's note: "sdr,unsigned,...,extref | none".
constexpr std::string_view kConfigNoteEnd = " | none";
// Each name is counted with one comma, which is one comma too many, hence the - 1 at the start.
// For the names "ab" and "c": 7 - 1 + 3 + 2 = 11, the length of "ab,c | none".
constexpr std::size_t kConfigNoteSize = [] {
  std::size_t size = kConfigNoteEnd.size() - 1;
  for (const ConfigFlag& flag : kConfigFlags) size += flag.name.size() + 1;
  return size;
}();
// Fills exactly kConfigNoteSize characters. One more would be an index out of range and stop the
// compilation; fewer would leave zero characters at the end of the note. There is no closing zero,
// so the row below passes the size with the pointer.
constexpr auto kConfigNoteText = [] {
  std::array<char, kConfigNoteSize> text{};
  std::size_t at = 0;
  const auto put = [&](std::string_view part) {
    for (const char c : part) text[at++] = c;
  };
  for (std::size_t i = 0; i < kConfigFlagCount; ++i) {
    // The comma goes before each name but the first, which is what the size above counts on.
    if (i) put(",");
    put(kConfigFlags[i].name);
  }
  put(kConfigNoteEnd);
  return text;
}();
constexpr Argument kConfigArgs[] = {
    {.usage = "FLAGS",
     .label = "FLAGS",
     .keyword = "flags",
     .kind = ArgKind::Flags,
     .choices = kConfigFlagNames,
     .python = PythonForm::KeywordKept,
     .help = "the bits: sdr (SDR rather than DDR), unsigned (Unsigned rather than 2's Comp), "
             "inv-dclk-in and "
             "inv-dclk-out (the dataclock input or output inverted), dis-dclk-out (the dataclock "
             "output "
             "disabled), sleep (SLEEP), pwrdwn (PWRDWN), extref (EXTREF)"},
};

constexpr ResultField kByte[] = {
    {.key = "value",
     .kind = ValueKind::Number,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "the byte read",
     .hex = true},
};
constexpr ResultField kDump[] = {
    {.key = "value",
     .kind = ValueKind::RegisterDump,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "every register's byte, by address"},
};

// Each flag has three states: on, off and not given. They are passed on as optionals, so a flag
// that was not given leaves its bit in the register alone.
ActionValues Configure(const std::vector<ArgValue>& args, const ActionIo& io) {
  const auto& given = std::get<FlagValues>(args[0]);
  // The list may be shorter than the flag table; a flag beyond its end counts as not given.
  auto flag = [&](std::size_t i) { return i < given.flags.size() ? given.flags[i] : std::nullopt; };
  ConfigSettings s;
  // 3-Wire and LSB 1st cannot be chosen: a whole setting clears them, as the
  // panel's controls would.
  if (given.whole) s.three_wire = s.lsb_first = false;
  // Copied by index, so ConfigSettings has to keep its flags in the order of kConfigFlags.
  for (std::size_t i = 0; i < kConfigFlagCount; ++i) s.flags[i] = flag(i);
  SetConfigurationRegisters(io.base, s, io.delay);
  return {};
}

ActionValues Dump(const std::vector<ArgValue>&, const ActionIo& io) {
  DumpValue dump;
  // Reads upwards from 0 with none left out, so a byte's place in the list is its address. The
  // row's effect depends on this, as the dump carries no addresses.
  for (int address = 0; address < reg::kRegisterCount; ++address) {
    dump.bytes.push_back(ReadByte(io.base, static_cast<std::int16_t>(address), io.delay));
  }
  return Values({dump});
}

void ConfigEffect(const std::vector<ArgValue>& args, const ActionValues&, ChipEffect& effect) {
  // Each register is read and written back with the flags' bits set or
  // cleared; the others as read.
  const auto& given = std::get<FlagValues>(args[0]);
  // Index 0 stands for RegSetup and 1 for RegDataSync. The mask says which bits are known
  // afterwards, and bits says what they hold. For a whole setting, 3-Wire and LSB 1st are in the
  // mask but not in bits, which means cleared.
  int mask[2] = {given.whole ? reg::kSetup3Wire | reg::kSetupLsbFirst : 0, 0};
  int bits[2] = {0, 0};
  for (std::size_t i = 0; i < kConfigFlagCount && i < given.flags.size(); ++i) {
    // Tests whether the flag was given, not whether it is on. One not given stays out of the mask,
    // so nothing is claimed of its bit.
    if (!given.flags[i]) continue;
    // Any address but RegSetup is counted as RegDataSync, so a flag in a third register would need
    // another place here.
    const int at = kConfigFlags[i].address == reg::RegSetup ? 0 : 1;
    mask[at] |= kConfigFlags[i].mask;
    // A flag with mask 0x04 gives mask 0x04 and bits 0x04 when on, mask 0x04 and bits 0 when off.
    if (*given.flags[i]) bits[at] |= kConfigFlags[i].mask;
  }
  // A register with no flag given has a mask of 0, which names no bit.
  effect.Bits(reg::RegSetup, mask[0], bits[0]);
  effect.Bits(reg::RegDataSync, mask[1], bits[1]);
}

// reg-write and reg-read share a header and differ in the number of arguments. A row without
// .results returns an empty ActionValues, so its effect is worked out from the arguments or from
// constants.
constexpr Action kActions[] = {
    {.name = "sw-reset",
     .header = "RESet:SOFTware",
     .help = "The software reset: 0x20 written to RegSetup.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>&, const ActionIo& io) {
           SoftwareReset(io.base, io.delay);
           return ActionValues{};
         },
     .effect =
         [](const std::vector<ArgValue>&, const ActionValues&, ChipEffect& effect) {
           RegisterWriteEffect(effect, reg::RegSetup, reg::kSetupSoftReset);
         },
     .common_header = "*RST"},
    // No effect declared: what the board's reset circuit does to the chip's
    // registers and SMEM cannot be told from the pulse, so a window that
    // follows it marks them all as maybe changed until they are read.
    {.name = "hw-reset",
     .header = "RESet:HARDware",
     .help = "The reset pulse on the port's lines; no register is written.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>&, const ActionIo& io) {
           HardwareReset(io.base);
           return ActionValues{};
         }},
    {.name = "reg-write",
     .header = "REGister:VALue",
     .arguments = kWriteArgs,
     .note = "hex: ADDR 00..1F, DATA 00..FF",
     .help = "Writes DATA to the register at ADDR, with no read first.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           WriteAnyRegister(io.base, Int16(a, 0), Int16(a, 1), io.delay);
           return ActionValues{};
         },
     .effect =
         [](const std::vector<ArgValue>& a, const ActionValues&, ChipEffect& effect) {
           // The byte is told as a write, not as a read, since the row does not read the register
           // back.
           RegisterWriteEffect(effect, std::get<int>(a[0]), std::get<int>(a[1]));
         }},
    {.name = "reg-read",
     .header = "REGister:VALue",
     .arguments = std::span(kWriteArgs, 1),
     .results = kByte,
     .note = "hex 00..1F; prints two hex digits",
     .help = "Reads the register at ADDR.",
     .changes_chip = false,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           // The value is put in as an int because the effect takes it out with std::get<int>,
           // which throws for any other type.
           return Values({int{ReadByte(io.base, Int16(a, 0), io.delay)}});
         },
     .effect =
         [](const std::vector<ArgValue>& a, const ActionValues& v, ChipEffect& effect) {
           // Without a value nothing was learned, and a read of a register is not taken to change
           // it, so nothing is told.
           if (!v.values.empty()) effect.Read(std::get<int>(a[0]), std::get<int>(v.values[0]));
         }},
    {.name = "config",
     .header = "CONFig:FLAGs",
     .arguments = kConfigArgs,
     .note = std::string_view(kConfigNoteText.data(), kConfigNoteText.size()),
     .help = "Set Configuration Registers: reads RegSetup and RegDataSync, sets and clears their "
             "bits by "
             "FLAGS, and writes a register back only if it changed.",
     .changes_chip = true,
     .execute = Configure,
     .effect = ConfigEffect},
    {.name = "dump",
     .header = "REGister:DUMP",
     .results = kDump,
     .note = "registers 00..1F as \"AA VV\" lines",
     .help = "Reads every register 0x00..0x1F; the lines it prints are a configuration file too.",
     .changes_chip = false,
     .execute = Dump,
     .effect =
         [](const std::vector<ArgValue>&, const ActionValues& v, ChipEffect& effect) {
           if (v.values.empty()) return;
           const auto& bytes = std::get<DumpValue>(v.values[0]).bytes;
           // The index is the address, as Dump() filled the list from 0 upwards. The loop goes by
           // the list's own length and so takes a shorter one too.
           for (std::size_t a = 0; a < bytes.size(); ++a)
             effect.Read(static_cast<int>(a), bytes[a]);
         }},
};

}  // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const Action> RegisterActions() {
  return kActions;
}

}  // namespace qv::rows
