// Rows: single SMEM and FMEM locations, and the UNCAL command.

#include "device/memory_access.h"
#include "device/memory_action.h"
#include "device/register_map.h"
#include "session/action_rows.h"

namespace qv::rows {
namespace {

// The bounds are those of a byte and wider than the 1..132 of an SMEM file, so location 0 and
// those above 132 are accepted here.
constexpr Argument kLocation{.usage = "LOC",
                             .label = "LOC",
                             .keyword = "location",
                             .kind = ArgKind::Decimal,
                             .low = 0,
                             .high = 255,
                             .help = "the memory location"};
// The location has to stay first: both read rows take this table cut to one entry, and the
// functions below use index 0 for it.
constexpr Argument kWriteArgs[] = {
    kLocation,
    {.usage = "VALUE",
     .label = "VALUE",
     .keyword = "value",
     .kind = ArgKind::Decimal,
     .low = 0,
     .high = 255,
     .help = "the value to store"},
};
constexpr Argument kUnCal[] = {
    {.usage = "on|off",
     .label = "uncal",
     .keyword = "on",
     .kind = ArgKind::OnOff,
     .help = "on: the UNCAL command; off: no command"},
};

constexpr ResultField kMemoryValue[] = {
    {.key = "value",
     .kind = ValueKind::Number,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "the location's value, 0..255"},
};

// The chip function is a template argument, so one body serves SMEM and FMEM, and each instance is
// a plain function that can stand in the constant table.
template <std::int16_t (*read)(std::int16_t, std::int16_t, std::int16_t)>
ActionValues ReadLocation(const std::vector<ArgValue>& a, const ActionIo& io) {
  // The braces widen the int16_t to int, the type ReadEffect() asks for with std::get<int>.
  return Values({int{read(io.base, Int16(a, 0), io.delay)}});
}

template <Memory memory>
void ReadEffect(const std::vector<ArgValue>& a, const ActionValues& v, ChipEffect& effect) {
  // Told even when no value came back: the location is then passed with its value unknown, rather
  // than the read being left out.
  MemoryReadEffect(
      effect, memory, std::get<int>(a[0]),
      v.values.empty() ? std::nullopt : std::optional<int>(std::get<int>(v.values[0])));
}

// smem-read and smem-write share one header and differ in their arguments, one against two. The
// SMEM file rows refer to both by name.
constexpr Action kActions[] = {
    {.name = "smem-read",
     .header = "MEMory:SMEM:VALue",
     .arguments = std::span(kWriteArgs, 1),
     .results = kMemoryValue,
     .note = "0..255; prints decimal",
     .help = "Reads SMEM at LOC, through RegMemAddr and RegMemCtrl, which keep what it wrote.",
     .changes_chip = true,
     .execute = ReadLocation<SMEMRead>,
     .effect = ReadEffect<Memory::Smem>},
    {.name = "fmem-read",
     .header = "MEMory:FMEM:VALue",
     .arguments = std::span(kWriteArgs, 1),
     .results = kMemoryValue,
     .note = "0..255; prints decimal",
     .help = "Reads FMEM at LOC, through RegMemAddr and RegMemCtrl, which keep what it wrote.",
     .changes_chip = true,
     .execute = ReadLocation<FMEMRead>,
     .effect = ReadEffect<Memory::Fmem>},
    {.name = "smem-write",
     .header = "MEMory:SMEM:VALue",
     .arguments = kWriteArgs,
     .note = "0..255 each",
     .help = "Stores VALUE in SMEM at LOC.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           // Gives back no value, so the effect below is built from the arguments alone.
           MemWrite(io.base, Int16(a, 0), Int16(a, 1), io.delay);
           return ActionValues{};
         },
     .effect =
         [](const std::vector<ArgValue>& a, const ActionValues&, ChipEffect& effect) {
           MemoryWriteEffect(effect, std::get<int>(a[0]), std::get<int>(a[1]));
         }},
    {.name = "uncal",
     .header = "CALibration:UNCal",
     .arguments = kUnCal,
     .help = "The UNCAL command (on), or no command (off), to RegMemCtrl.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           // A missing switch counts as off. The effect has to use the same default, or it would
           // tell of another command than the one sent.
           SetUnCal(io.base, Switch(a, 0).value_or(false), io.delay);
           return ActionValues{};
         },
     .effect =
         [](const std::vector<ArgValue>& a, const ActionValues&, ChipEffect& effect) {
           // Off is still a command value, kMemNone, and is told as such, not passed over.
           CommandEffect(effect, Switch(a, 0).value_or(false) ? reg::kMemUnCal : reg::kMemNone);
         }},
};

}  // namespace

std::span<const Action> MemoryActions() {
  return kActions;
}

}  // namespace qv::rows
