// A row that only a test build has: a harmless read of one register. A
// binary that compiles this file in has it after the programs' own rows
// (its AddedActions() takes the place of the library's empty one), and
// every front end linked into that binary serves it with no other edit.

#include "device/register_io.h"
#include "session/action_rows.h"

namespace qv::rows {
namespace {

constexpr Argument kAddress[] = {
    {.usage = "ADDR",
     .label = "ADDR",
     .keyword = "address",
     .kind = ArgKind::Hex,
     .low = 0,
     .high = 0x1F,
     .help = "the register to look at"},
};
constexpr ResultField kByte[] = {
    {.key = "value",
     .kind = ValueKind::Number,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "the register's value",
     .hex = true},
};

constexpr Action kAdded[] = {
    {.name = "reg-peek",
     .header = "TESTing:PEEK",
     .arguments = kAddress,
     .results = kByte,
     .note = "hex 00..1F; prints two hex digits",
     .help = "Reads register ADDR once, as only a test build can.",
     .changes_chip = false,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           return Values({int{ReadByte(io.base, Int16(a, 0), io.delay)}});
         }},
};

}  // namespace

std::span<const Action> AddedActions() {
  return kAdded;
}

}  // namespace qv::rows
