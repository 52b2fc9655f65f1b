// Rows: the synchronization panel (SYNCUPD, SYNCALRM, the quadrant, the
// sync modes).

#include "device/register_map.h"
#include "device/sync_action.h"
#include "session/action_rows.h"

namespace qv::rows {
namespace {

// In value order: QuadrantCaption(q) is kQuadrants[q].
constexpr std::string_view kQuadrants[] = {"00", "01", "10", "11"};
// The quadrant is the first argument and External Mode the second; the row's functions use these
// places as indexes 0 and 1. The quadrant arrives as an int, so "10" is 2.
constexpr Argument kQuadSet[] = {
    {.usage = "QUAD",
     .label = "QUAD",
     .keyword = "quadrant",
     .kind = ArgKind::Choice,
     .choices = kQuadrants,
     .help = "the quadrant"},
    {.usage = "on|off",
     .label = "external mode",
     .keyword = "external",
     .kind = ArgKind::OnOff,
     .python = PythonForm::DefaultOff,
     .help = "External Mode"},
};
// Neither switch has a default here, unlike the one in kQuadSet: one that is left out means "leave
// this mode as it is", which is not the same as off.
constexpr Argument kSyncMode[] = {
    {.usage = "on|off",
     .label = "manual mode",
     .keyword = "manual",
     .kind = ArgKind::OnOff,
     .python = PythonForm::KeywordKept,
     .help = "Manual Mode"},
    {.usage = "on|off",
     .label = "external mode",
     .keyword = "external",
     .kind = ArgKind::OnOff,
     .python = PythonForm::KeywordKept,
     .help = "External Mode"},
};

constexpr ResultField kAlarm[] = {
    {.key = "value",
     .kind = ValueKind::Number,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "SYNCALRM, 0 or 1"},
};
constexpr ResultField kQuadrant[] = {
    {.key = "value",
     .kind = ValueKind::Field,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "the quadrant in use, 00..11"},
};

ActionValues QuadGet(const std::vector<ArgValue>&, const ActionIo& io) {
  const auto q = GetQuadrant(io.base, io.delay);
  // Bits that match no quadrant are not a failure of the read. They have an outcome of their own,
  // and the row allows for it with .may_find_nothing.
  if (!q) return Values({}, Outcome::NothingRead, "quad-get: no quadrant read");
  // Number and caption travel together: the caption is the text form, while the effect needs the
  // number to place it in the register.
  return Values({FieldValue{*q, QuadrantCaption(*q)}});
}

// Two questions are asked of each switch: the if asks whether it was given, the *manual or
// *external whether it is on. A switch given as off therefore still tells of a cleared bit.
void SyncModeEffect(const std::vector<ArgValue>& a, const ActionValues&, ChipEffect& effect) {
  // Each bit set or cleared when given, the rest written back as read.
  if (const auto manual = Switch(a, 0))
    effect.Bits(reg::RegDataSync, reg::kDataSyncManual, *manual ? reg::kDataSyncManual : 0);
  // External Mode sits in another register than Manual Mode, so each is told on its own and either
  // may be missing.
  if (const auto external = Switch(a, 1))
    effect.Bits(reg::RegSyncCtrl, reg::kSyncExternal, *external ? reg::kSyncExternal : 0);
}

constexpr Action kActions[] = {
    {.name = "sync-upd",
     .header = "SYNChronize:UPDate",
     .help = "Send SYNCUPD: RegDataSync read, written with the strobe, written back.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>&, const ActionIo& io) {
           SendSyncUpd(io.base, io.delay);
           return ActionValues{};
         },
     .effect = [](const std::vector<ArgValue>&, const ActionValues&,
                  ChipEffect& effect) { SyncUpdateEffect(effect); }},
    {.name = "sync-alarm",
     .header = "SYNChronize:ALARm",
     .results = kAlarm,
     .note = "prints 0 or 1",
     .help = "Get SYNCALRM.",
     .changes_chip = false,
     .execute =
         [](const std::vector<ArgValue>&, const ActionIo& io) {
           // GetSyncAlarm() answers with a character. Only '1' gives 1; whatever else it returns
           // is reported as 0.
           return Values({GetSyncAlarm(io.base, io.delay) == '1' ? 1 : 0});
         },
     .effect =
         [](const std::vector<ArgValue>&, const ActionValues& v, ChipEffect& effect) {
           // The closing true goes with bits that were read from the chip, as in the other reading
           // rows; rows that set bits leave it out.
           if (!v.values.empty())
             effect.Bits(reg::RegDataSync, reg::kDataSyncAlarm,
                         std::get<int>(v.values[0]) ? reg::kDataSyncAlarm : 0, true);
         }},
    {.name = "quad-get",
     .header = "SYNChronize:QUADrant",
     .results = kQuadrant,
     .note = "prints 00..11",
     .help = "Reads the quadrant in use from RegSyncStatus; nothing when its bits match none.",
     .changes_chip = false,
     .may_find_nothing = true,
     .execute = QuadGet,
     .effect =
         [](const std::vector<ArgValue>&, const ActionValues& v, ChipEffect& effect) {
           // Empty after NothingRead: the bits fitted no quadrant, so nothing is claimed of the
           // field.
           if (v.values.empty()) return;
           // The number inside FieldValue is optional as well and has to be tested before use.
           // Only the quadrant field is told, since the other bits of RegSyncStatus are not in the
           // result.
           if (const auto q = std::get<FieldValue>(v.values[0]).value)
             effect.Bits(reg::RegSyncStatus, reg::kSyncStatusQuadField.Mask(),
                         reg::kSyncStatusQuadField.Place(*q), true);
         }},
    {.name = "quad-set",
     .header = "SYNChronize:QUADrant",
     .arguments = kQuadSet,
     .note = "quadrant and External Mode",
     .help =
         "Writes the quadrant and External Mode as the whole of RegSyncCtrl, then sends SYNCUPD.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           // The order is turned round here: the row takes the quadrant first, SetQuadrant() takes
           // External Mode first.
           SetQuadrant(io.base, Switch(a, 1).value_or(false), std::get<int>(a[0]), io.delay);
           return ActionValues{};
         },
     .effect =
         [](const std::vector<ArgValue>& a, const ActionValues&, ChipEffect& effect) {
           // RegSyncCtrl whole, then SYNCUPD.
           const int external = Switch(a, 1).value_or(false) ? reg::kSyncExternal : 0;
           // The register is written whole, without a read, so its bits outside External Mode and
           // the quadrant field are told as 0. The default for a missing switch has to be the one
           // used in the call above.
           RegisterWriteEffect(effect, reg::RegSyncCtrl,
                               external | reg::kSyncQuadField.Place(std::get<int>(a[0])));
           // Told after the RegSyncCtrl write, in the order in which the chip receives them.
           SyncUpdateEffect(effect);
         }},
    {.name = "sync-mode",
     .header = "SYNChronize:MODE",
     .arguments = kSyncMode,
     .note = "manual, external",
     .help =
         "Set SYNC Mode: sets or clears Manual Mode (RegDataSync) and External Mode (RegSyncCtrl), "
         "each register read first and written only if it changed.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           // The switches are passed as optionals, with no value_or as in quad-set, so that one
           // left out does not turn its mode off.
           SetSyncMode(io.base, Switch(a, 0), Switch(a, 1), io.delay);
           return ActionValues{};
         },
     .effect = SyncModeEffect},
};

}  // namespace

// As with the other tables, the span points at static storage and owns nothing.
std::span<const Action> SyncActions() {
  return kActions;
}

}  // namespace qv::rows
