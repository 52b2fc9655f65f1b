// Rows: the calibration panel (CALSTAT, CALCLK, self-calibration, the
// FMEM to SMEM transfer).

#include "device/calibration_action.h"
#include "device/register_map.h"
#include "session/action_rows.h"

namespace qv::rows {
namespace {

// Both limits are inclusive. The row's execute function does no range check of its own, so the
// value has to be checked before it gets there.
constexpr Argument kCalClk[] = {
    {.usage = "N",
     .label = "N",
     .keyword = "value",
     .kind = ArgKind::Decimal,
     .low = 0,
     .high = 7,
     .help = "the CALCLK value"},
};

// CalStat fills these two fields by position and CalStatEffect reads them back by index, so a
// change of order must be made in all three places. The first of the words stands for true.
constexpr ResultField kCalStatus[] = {
    {.key = "status",
     .kind = ValueKind::Field,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "the lit indicator: Un-CAL, Self-CAL, Factory-CAL or User-CAL (none when no caption "
             "matches)"},
    {.key = "valid",
     .kind = ValueKind::Flag,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "whether the calibration is valid",
     .words = {"valid", "invalid"}},
};
constexpr ResultField kCalClkValue[] = {
    {.key = "value",
     .kind = ValueKind::Number,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "CALCLK, 0..7"},
};

// Bits that match no caption still give Done: the caption is then "none" and the number is left
// out, which CalStatEffect relies on to tell the cases apart.
ActionValues CalStat(const std::vector<ArgValue>&, const ActionIo& io) {
  const CalStatus status = GetCalStatus(io.base, io.delay);
  return Values(
      {FieldValue{status.calstat, status.calstat ? CalStatCaption(*status.calstat) : "none"},
       status.valid});
}

void CalStatEffect(const std::vector<ArgValue>&, const ActionValues& v, ChipEffect& effect) {
  // A run that failed brings no values, and then nothing is learned about the chip.
  if (v.values.size() < 2) return;
  const auto calstat = std::get<FieldValue>(v.values[0]).value;
  const bool valid = std::get<bool>(v.values[1]);
  // The sense is inverted: the flag says valid, the register bit says invalid, so valid gives 0
  // under that mask.
  effect.Bits(reg::RegCal, reg::kCalInvalid, valid ? 0 : reg::kCalInvalid, true);
  // An unmatched status records nothing for the field rather than a made-up value.
  if (calstat)
    effect.Bits(reg::RegCal, reg::kCalStatField.Mask(), reg::kCalStatField.Place(*calstat), true);
}

// A memory command, after the end of any one before it.
template <int command>
void CommandAfterNone(const std::vector<ArgValue>&, const ActionValues&, ChipEffect& effect) {
  // The order matters: the command must be recorded last to be the one left standing. Being a
  // template parameter, the command needs no capture, so each instance fits the row's plain
  // function pointer.
  CommandEffect(effect, reg::kMemNone);
  CommandEffect(effect, command);
}

// Designated initializers must follow the order in which Action declares its members. The lambdas
// must stay without captures, since they convert to function pointers.
constexpr Action kActions[] = {
    {.name = "calstat",
     .header = "CALibration:STATus",
     .results = kCalStatus,
     .note = "prints the lit status and valid or invalid",
     .help = "Get CALSTAT: the calibration status and whether the calibration is valid.",
     .changes_chip = false,
     .execute = CalStat,
     .effect = CalStatEffect},
    {.name = "calclk-get",
     .header = "CALibration:CLOCk",
     .results = kCalClkValue,
     .note = "prints 0..7",
     .help = "Reads CALCLK from RegCal.",
     .changes_chip = false,
     .execute = [](const std::vector<ArgValue>&,
                   const ActionIo& io) { return Values({GetCalClk(io.base, io.delay)}); },
     .effect =
         [](const std::vector<ArgValue>&, const ActionValues& v, ChipEffect& effect) {
           // Only the CALCLK bits are recorded, as the value read says nothing of the rest of
           // RegCal.
           if (!v.values.empty())
             effect.Bits(reg::RegCal, reg::kCalClkField.Mask(), std::get<int>(v.values[0]), true);
         }},
    {.name = "calclk-set",
     .header = "CALibration:CLOCk",
     .arguments = kCalClk,
     .note = "0..7, written as the whole of RegCal",
     .help = "Writes CALCLK N as the whole of RegCal, with no read first.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>& a, const ActionIo& io) {
           SetCalClk(io.base, Int16(a, 0), io.delay);
           return ActionValues{};
         },
     .beyond = {.row = "reg-write", .address = reg::RegCal},
     .effect =
         [](const std::vector<ArgValue>& a, const ActionValues&, ChipEffect& effect) {
           // Recorded as a write of the whole register, not of a field: N of 5 means RegCal was
           // written with 5.
           RegisterWriteEffect(effect, reg::RegCal, std::get<int>(a[0]));
         }},
    {.name = "self-cal",
     .header = "CALibration:SELF",
     .help = "Starts a self-calibration; its end is not awaited.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>&, const ActionIo& io) {
           // Done here means only that the call returned; how the calibration went is read with
           // calstat.
           SelfCalibrate(io.base, io.delay);
           return ActionValues{};
         },
     .effect = CommandAfterNone<reg::kMemSelfCal>},
    {.name = "fuse-xfer",
     .header = "CALibration:FUSE:TRANsfer",
     .help = "Transfer FMEM-SMEM: copies the fuse memory into SMEM.",
     .changes_chip = true,
     .execute =
         [](const std::vector<ArgValue>&, const ActionIo& io) {
           TransferFmemToSmem(io.base, io.delay);
           return ActionValues{};
         },
     .effect = CommandAfterNone<reg::kMemFuseXfer>},
};

}  // namespace

// The array has static storage, so the catalogue may keep pointers to its rows.
std::span<const Action> CalibrationActions() {
  return kActions;
}

}  // namespace qv::rows
