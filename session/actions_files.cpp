// Rows: SMEM files and register configurations, saved from the chip,
// loaded into it and compared with it.

#include <algorithm>

#include "device/atomic_file.h"
#include "device/memory_access.h"
#include "device/register_config.h"
#include "device/register_map.h"
#include "device/smem_file.h"
#include "session/action_rows.h"

namespace qv::rows {
namespace {

// The argument for a file to be written names no FileKind. Those for files to be read do, since
// their content is parsed.
constexpr Argument kSmemToWrite[] = {
    {.usage = "FILE",
     .label = "FILE",
     .keyword = "path",
     .kind = ArgKind::FileToWrite,
     .help = "the SMEM file to replace"},
};
// Shared by smem-load and smem-verify. The kind given here has to agree with the FileKind and the
// SmemParse that both rows hand to Content(), which picks the parsed content by its type.
constexpr Argument kSmemToRead[] = {
    {.usage = "FILE",
     .label = "FILE",
     .keyword = "path",
     .kind = ArgKind::FileToRead,
     .file = FileKind::Smem,
     .help = "an SMEM file: one value a line, line k for location k"},
};
constexpr Argument kConfigToWrite[] = {
    {.usage = "FILE",
     .label = "FILE",
     .keyword = "path",
     .kind = ArgKind::FileToWrite,
     .help = "the configuration file to replace"},
};
// Shared by regs-load and regs-verify, and paired in the same way with RegisterFile in Content()
// and ContentOf().
constexpr Argument kConfigToRead[] = {
    {.usage = "FILE",
     .label = "FILE",
     .keyword = "path",
     .kind = ArgKind::FileToRead,
     .file = FileKind::Configuration,
     .help = "a configuration file: address and value in hex, one a line"},
};

// One field for one value: SmemSaved() and LoadSmem() each give a single number, and
// SmemSaveEffect() reads it back as values[0].
constexpr ResultField kLocations[] = {
    {.key = "locations",
     .kind = ValueKind::Number,
     .shown = kShownPython,
     .help = "how many locations were read or written"},
};
// In the order of VerifySmem()'s values, count first and list second. SmemVerifyEffect() takes
// both by index, so a new order has to be made in all three places.
constexpr ResultField kSmemVerified[] = {
    {.key = "locations",
     .kind = ValueKind::Number,
     .shown = kShownJson,
     .help = "how many locations were compared"},
    {.key = "differences",
     .kind = ValueKind::SmemDifferences,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "each location that differs: location, file, chip",
     .item = "SmemDifference"},
};
// In the order of LoadConfig()'s values. RegsLoadEffect() takes the differences as values[2], so a
// field put before them moves that index.
constexpr ResultField kConfigLoaded[] = {
    {.key = "written",
     .kind = ValueKind::Number,
     .shown = kShownJson,
     .help = "how many registers were written"},
    {.key = "skipped",
     .kind = ValueKind::Notes,
     .shown = kShownJson | kShownStderr | kShownWarning,
     .help = "the lines left out (RegMemCtrl, RegSyncStatus) and why"},
    {.key = "differences",
     .kind = ValueKind::RegisterDifferences,
     .shown = kShownJson | kShownStderr | kShownPython,
     .help = "each register whose read-back differs: register, written, read",
     .words = {"wrote", "read"},
     .prefix = "read back differs: ",
     .item = "ReadBackDifference"},
};
// The list stands alone at index 0, where RegsVerifyEffect() looks for it. No count goes with it.
constexpr ResultField kConfigVerified[] = {
    {.key = "differences",
     .kind = ValueKind::RegisterDifferences,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "each register that differs: register, file, chip",
     .words = {"file", "chip"},
     .item = "RegisterDifference"},
};

// A reader's message without its closing "Nothing was sent." (or "Nothing
// was written to SMEM."), for a file read in its turn, after earlier
// commands of the chain were sent.
std::string InTurn(std::string message, std::string_view action) {
  // Each tail begins with its space, so the cut leaves no blank at the end of the message.
  for (const std::string_view tail : {" Nothing was sent.", " Nothing was written to SMEM."}) {
    if (message.ends_with(tail)) message.resize(message.size() - tail.size());
  }
  return message + " " + std::string(action) + " sent nothing";
}

// The file's content: read up front by the chain, or now, because an
// earlier command of the chain wrote it. Read now and not usable: a file
// error (exit 1), since the commands before it were sent.
template <typename Parse>
std::optional<ActionValues> Content(const FileValue& file, FileKind kind, std::string_view action,
                                    Parse& into) {
  // Copied, not moved: the row's effect reads the same content again through ContentOf(). std::get
  // throws when the variant holds another type than Parse, so the argument's FileKind and the
  // caller's Parse must belong together.
  if (file.content) {
    into = std::get<Parse>(file.content->parsed);
    // An empty optional means that the file is in `into` and the row may go on. A value is the
    // row's finished answer, which the caller returns unchanged before it touches the chip.
    return std::nullopt;
  }
  // Kept in a local and not put into the argument, which is const. That is why ContentOf() gives
  // null later for a file read in its turn.
  std::variant<SmemParse, RegisterFile> parsed;
  // Whatever made the reader refuse, an unreadable file or bad lines, the outcome here is
  // FileError. The reader's error number goes along with the reworded message.
  if (const Failure refused = ReadFileContent(kind, file.path, parsed); refused.Failed())
    return ActionValues::Of({}, Outcome::FileError, InTurn(refused.message, action),
                            refused.error_number);
  into = std::get<Parse>(std::move(parsed));
  return std::nullopt;
}

// Turns a load that was not ok into the row's answer. A cancel is asked about first, so a stop is
// reported as Stopped and not as a fault of the file. The values stay empty in each case, so the
// number of locations already written is not passed on; SmemLoadEffect() has to allow for that.
ActionValues Failed(const SmemFileResult& result) {
  if (result.cancelled) return ActionValues::Of({}, Outcome::Stopped, result.message);
  return ActionValues::Of({}, result.bad_content ? Outcome::BadFile : Outcome::FileError,
                          result.message, result.error_number);
}

// SMEM's chip part: locations first..last, until a step says stop.
std::vector<int> ReadSmem(int first, int last, const ActionIo& io) {
  std::vector<int> values;
  for (int location = first; location <= last; ++location) {
    // The step is asked before the read, so a refused location is never read and the list ends
    // just before it: from 1, a stop at 5 gives four values. Without a step the whole range is
    // read.
    if (io.step && !io.step(location)) break;
    values.push_back(SMEMRead(io.base, static_cast<std::int16_t>(location), io.delay));
  }
  return values;
}

// The cast to int16_t loses nothing for numbers within the 0..255 that kSmemSave states.
std::string SmemText(const std::vector<int>& numbers, const ActionIo&) {
  return FormatSmemFile(std::vector<std::int16_t>(numbers.begin(), numbers.end()));
}

// Counts what was really read, so a shorter list gives a smaller number than kSmemFileLocations.
std::vector<ResultValue> SmemSaved(const std::vector<int>& numbers) {
  return {static_cast<int>(numbers.size())};
}

// A save row has no execute function; it points to a record like this one. What .read returns is
// the list that .text turns into the file's content and .values into the row's results.
// SmemSaveEffect() uses .first as well, to work out the last location read.
constexpr FileSave kSmemSave{.what = "SMEM",
                             .first = 1,
                             .last = kSmemFileLocations,
                             .low = 0,
                             .high = 255,
                             .read = ReadSmem,
                             .text = SmemText,
                             .values = SmemSaved};

ActionValues LoadSmem(const std::vector<ArgValue>& a, const ActionIo& io) {
  SmemParse parse;
  // The whole file has been parsed by the time this passes, so a bad line near its end cannot
  // leave SMEM half written.
  if (auto refused = Content(File(a, 0), FileKind::Smem, "smem-load", parse)) return *refused;
  const SmemFileResult result = WriteSmemValues(io.base, parse.values, io.step, io.delay);
  if (!result.ok) return Failed(result);
  return Values({result.locations});
}

ActionValues VerifySmem(const std::vector<ArgValue>& a, const ActionIo& io) {
  SmemParse parse;
  if (auto refused = Content(File(a, 0), FileKind::Smem, "smem-verify", parse)) return *refused;
  // VerifySmemValues() hands back only the differences, so the wrapped step below is what records
  // whether and where the comparison was stopped.
  bool stopped = false;
  std::size_t locations_told = 0;
  const SmemProgress step = [&](int location) {
    // Noted before the row's step is asked, so after a stop it holds the refused location: stopped
    // at 5, it is 5 and four locations were compared; stopped at 1, none were.
    locations_told = static_cast<std::size_t>(location);
    // The assignment is intended: stopped becomes true when there is a step and it answers no, and
    // the negation is the "go on" that the caller expects. With no step, stopped stays false.
    return !(stopped = io.step && !io.step(location));
  };
  auto differences = VerifySmemValues(io.base, parse.values, step, io.delay);
  if (stopped) {
    // What was compared before the stop: the locations before the one refused.
    const int compared = static_cast<int>(locations_told) - 1;
    // The differences found so far are returned with the stop, so SmemVerifyEffect() can still use
    // what was read.
    return Values({compared, std::move(differences)}, Outcome::Stopped,
                  "Comparing SMEM with " + Quoted(File(a, 0).path) + " was stopped");
  }
  // Taken before the list is moved into the values, because the outcome and the message need the
  // count too.
  const std::size_t n = differences.size();
  return Values(
      {static_cast<int>(parse.values.size()), std::move(differences)},
      n ? Outcome::Differs : Outcome::Done,
      n ? std::to_string(n) + " SMEM location(s) differ from " + File(a, 0).path : std::string());
}

// The row's step, told of each register; a configuration is not stopped
// part way, so what the step says is not asked.
RegisterProgress Registers(const ActionIo& io) {
  // With no step, an empty progress is passed on instead of a lambda that would call an empty one.
  if (!io.step) return nullptr;
  // Holds io by reference, so the result must not outlive the caller's io. The rows here pass it
  // straight into a call and do not keep it.
  return [&io](int address) { io.step(address); };
}

// The configuration's chip part: address,value pairs, ascending.
std::vector<int> ReadConfig(int, int, const ActionIo& io) {
  // FileSave's read returns plain ints, so each register takes two places: 0x02 = 0x41 followed by
  // 0x03 = 0x10 gives {2, 65, 3, 16}. The two range arguments have no use here.
  std::vector<int> pairs;
  for (const auto& s : ReadConfiguration(io.base, Registers(io), io.delay)) {
    pairs.push_back(s.address);
    pairs.push_back(s.value);
  }
  return pairs;
}

std::string ConfigText(const std::vector<int>& pairs, const ActionIo& io) {
  std::vector<RegisterSetting> settings;
  // Takes ReadConfig()'s list apart again, two at a time. Writing the test as i + 1 < size leaves
  // out a lone last number and also holds for an empty list, where size - 1 would wrap round.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
    settings.push_back({pairs[i], static_cast<std::uint8_t>(pairs[i + 1]), 0});
  // The program and port go into the formatted text, so this function needs io, which SmemText()
  // ignores.
  return FormatRegisterFile(settings, {io.program, io.port});
}

// No range is set because ReadConfig() ignores it, and no .values because regs-save declares no
// results.
constexpr FileSave kConfigSave{.what = "the configuration", .read = ReadConfig, .text = ConfigText};

ActionValues LoadConfig(const std::vector<ArgValue>& a, const ActionIo& io) {
  RegisterFile file;
  if (auto refused = Content(File(a, 0), FileKind::Configuration, "regs-load", file))
    return *refused;
  // Writes and reads back in one call; what returns is the list of registers that did not read
  // back as written.
  auto differences = WriteConfiguration(io.base, file.settings, Registers(io), io.delay);
  const std::size_t n = differences.size();
  // The first value is the number of settings in the file, not a count kept while writing. A
  // read-back that differs changes the outcome to Differs, but all three values are still given.
  return Values(
      {static_cast<int>(file.settings.size()), file.skipped, std::move(differences)},
      n ? Outcome::Differs : Outcome::Done,
      n ? std::to_string(n) + " register(s) read back other than " + File(a, 0).path + " gives"
        : std::string());
}

ActionValues VerifyConfig(const std::vector<ArgValue>& a, const ActionIo& io) {
  RegisterFile file;
  if (auto refused = Content(File(a, 0), FileKind::Configuration, "regs-verify", file))
    return *refused;
  // Takes the same settings as a load but changes no register; the comparison leaves some bits
  // out, which RegsVerifyEffect() allows for with StateMask().
  auto differences = VerifyConfiguration(io.base, file.settings, Registers(io), io.delay);
  const std::size_t n = differences.size();
  return Values(
      {std::move(differences)}, n ? Outcome::Differs : Outcome::Done,
      n ? std::to_string(n) + " register(s) differ from " + File(a, 0).path : std::string());
}

// The file's content when the row had it up front; null when it was read
// in the row's turn, which its values do not repeat.
template <typename Parse>
const Parse* ContentOf(const std::vector<ArgValue>& a) {
  // Bound by reference so that the pointer returned leads into the argument itself. It must not be
  // kept longer than `a`.
  const auto& content = File(a, 0).content;
  return content ? std::get_if<Parse>(&content->parsed) : nullptr;
}

// Memory locations 1..count that a transfer may have left other than known.
void MemoryNotKnown(ChipEffect& effect, int count) {
  // An empty value means that the location may hold anything. The count is the file's length when
  // that is known, otherwise all of kSmemFileLocations.
  for (int location = 1; location <= count; ++location)
    effect.Location(Memory::Smem, location, std::nullopt);
  // The transfer goes through these registers, so where it ended decides what they hold.
  for (const auto address : {reg::RegMemAddr, reg::RegMemData, reg::RegMemCtrl})
    effect.Unknown(address);
  // Only these bits of RegCal are given up; what is known of its other bits stands.
  effect.Unknown(reg::RegCal, reg::kCalInvalid | reg::kCalStatField.Mask());
}

void SmemSaveEffect(const std::vector<ArgValue>&, const ActionValues& v, ChipEffect& effect) {
  // Reads SMEM 1..n and tells only how many; the last one read stays in
  // the address registers. Without the count (a save another client ran,
  // one that failed) they may hold any location's.
  if (v.values.empty()) {
    for (const auto address : {reg::RegMemAddr, reg::RegMemData, reg::RegMemCtrl})
      effect.Unknown(address);
    return;
  }
  // With 132 read from location 1, the last is 1 + 132 - 1 = 132. A count of 0 has no last
  // location, so nothing is claimed. The value is passed as unknown, since the save's result holds
  // only the count.
  if (const int read = std::get<int>(v.values[0]); read > 0)
    MemoryReadEffect(effect, Memory::Smem, kSmemSave.first + read - 1, std::nullopt);
}

void SmemLoadEffect(const std::vector<ArgValue>& a, const ActionValues& v, ChipEffect& effect) {
  const SmemParse* file = ContentOf<SmemParse>(a);
  // Asked before the null test: a file refused in its turn has no content here either, and would
  // otherwise make all of SMEM unknown.
  if (v.outcome == Outcome::FileError) return;  // the file could not be read: nothing sent
  if (!file) return MemoryNotKnown(effect, kSmemFileLocations);
  // The answer does not say how far the load got, so each location the file covers is marked,
  // whether it was reached or not.
  if (v.outcome != Outcome::Done)
    return MemoryNotKnown(effect, static_cast<int>(file->values.size()));
  // values[0] belongs to location 1, hence i + 1. Going upwards leaves the last location written
  // as the latest one told to the effect.
  for (std::size_t i = 0; i < file->values.size(); ++i)
    MemoryWriteEffect(effect, static_cast<int>(i + 1), file->values[i]);
}

void SmemVerifyEffect(const std::vector<ArgValue>& a, const ActionValues& v, ChipEffect& effect) {
  // A file that was refused gives no values. A comparison stopped at the first location gives two,
  // with a count of 0, and passes through the loops below without effect.
  if (v.values.size() < 2) return;  // nothing read
  const int compared = std::get<int>(v.values[0]);
  const auto& differences = std::get<std::vector<SmemDifference>>(v.values[1]);
  const SmemParse* file = ContentOf<SmemParse>(a);
  // One slot more than was compared, so that the location itself is the index and slot 0 stays
  // unused: 4 compared gives slots 0..4. The max keeps a negative count from becoming a huge size.
  std::vector<std::optional<int>> chip(static_cast<std::size_t>(std::max(compared, 0)) + 1);
  // What matched holds what a load of the file would have stored.
  for (int location = 1; file && location <= compared; ++location) {
    // The file's value is held to 0..255: 300 counts as 255 and -5 as 0.
    if (static_cast<std::size_t>(location) <= file->values.size())
      chip[static_cast<std::size_t>(location)] =
          std::clamp<int>(file->values[static_cast<std::size_t>(location - 1)], 0, 255);
  }
  // Has to follow the loop above, because here the value read from the chip replaces the file's.
  // The range test keeps the index inside the vector.
  for (const auto& d : differences) {
    if (d.location >= 1 && d.location <= compared)
      chip[static_cast<std::size_t>(d.location)] = d.chip;
  }
  // Told in ascending order, as read, so the last call leaves the address registers at the last
  // location compared. Without the file's content a match is passed as read with its value
  // unknown.
  for (int location = 1; location <= compared; ++location)
    MemoryReadEffect(effect, Memory::Smem, location, chip[static_cast<std::size_t>(location)]);
}

void RegsLoadEffect(const std::vector<ArgValue>& a, const ActionValues& v, ChipEffect& effect) {
  if (v.outcome != Outcome::Done && v.outcome != Outcome::Differs) return;  // nothing sent
  const RegisterFile* file = ContentOf<RegisterFile>(a);
  if (!file) {
    // Any register of a configuration, RegMemAddr too (which stores SMEM
    // while MEMWR is the command).
    for (const int address : ConfigAddresses()) effect.Unknown(address);
    return effect.SmemUnknown();
  }
  // The writes are told before the read-backs below, so a register that differs ends with the byte
  // the chip gave and not with the file's.
  for (const auto& s : file->settings) {
    if (!IsGuardedRegister(s.address))
      RegisterWriteEffect(effect, s.address, WritableValue(s.address, s.value));
  }
  // Each register was read back; those that differ are known whole.
  if (v.values.size() >= 3) {
    for (const auto& d : std::get<std::vector<RegisterDifference>>(v.values[2]))
      effect.Read(d.address, d.actual);
  }
}

void RegsVerifyEffect(const std::vector<ArgValue>& a, const ActionValues& v, ChipEffect& effect) {
  if (v.values.empty()) return;
  // What matched holds the file's bits where the comparison looked.
  if (const RegisterFile* file = ContentOf<RegisterFile>(a)) {
    // A match proves only the bits in StateMask(), so only those are claimed, not the file's whole
    // byte.
    for (const auto& s : file->settings)
      effect.Bits(s.address, StateMask(s.address), s.value, true);
  }
  // Needs no file content: each difference carries the byte read from the chip, so this also
  // serves a file read in its turn.
  for (const auto& d : std::get<std::vector<RegisterDifference>>(v.values[0]))
    effect.Read(d.address, d.actual);
}

// The names in .stopped_as are rows of MemoryActions(), so renaming one there means changing it
// here. The save and verify rows also count as changing the chip, since a read of SMEM writes
// RegMemAddr and RegMemCtrl.
constexpr Action kSmemActions[] = {
    {.name = "smem-save",
     .header = "MEMory:SMEM:DATA",
     .arguments = kSmemToWrite,
     .results = kLocations,
     .note = "SMEM 1..132",
     .help = "Reads SMEM 1..132 and replaces FILE with them, one value a line. RegMemAddr and "
             "RegMemCtrl keep what the last read wrote.",
     .changes_chip = true,
     .save = &kSmemSave,
     .stopped_as = {.row = "smem-read"},
     .effect = SmemSaveEffect},
    {.name = "smem-load",
     .header = "MEMory:SMEM:LOAD",
     .arguments = kSmemToRead,
     .results = kLocations,
     .note = "checked whole first; then SMEM from location 1",
     .help = "Checks the whole of FILE, then writes its values to SMEM from location 1.",
     .changes_chip = true,
     .execute = LoadSmem,
     .stopped_as = {.row = "smem-write", .file_value = true},
     .effect = SmemLoadEffect},
    {.name = "smem-verify",
     .header = "MEMory:SMEM:VERify",
     .arguments = kSmemToRead,
     .results = kSmemVerified,
     .note = "reads SMEM 1..n, n the file's lines; prints each difference",
     .help = "Reads SMEM 1..n (n the file's lines) and names each location that does not hold what "
             "a load "
             "of FILE would have stored. RegMemAddr and RegMemCtrl keep what the last read wrote.",
     .changes_chip = true,
     .execute = VerifySmem,
     .stopped_as = {.row = "smem-read"},
     .effect = SmemVerifyEffect},
};

// Saving and verifying only read registers, so unlike their SMEM counterparts they do not count as
// changing the chip. None of these rows has a .stopped_as, as a configuration is not stopped part
// way.
constexpr Action kConfigActions[] = {
    {.name = "regs-save",
     .header = "CONFig:DATA",
     .arguments = kConfigToWrite,
     .note = "the register configuration, read from the chip",
     .help = "Reads the 30 registers of a configuration (all but RegMemCtrl and RegSyncStatus) and "
             "replaces "
             "FILE with them.",
     .changes_chip = false,
     .save = &kConfigSave,
     // Reads only, and tells nothing of what it read but the file.
     .effect = [](const std::vector<ArgValue>&, const ActionValues&, ChipEffect&) {}},
    {.name = "regs-load",
     .header = "CONFig:LOAD",
     .arguments = kConfigToRead,
     .results = kConfigLoaded,
     .note = "checked whole first; writes the registers, then reads each back",
     .help = "Checks the whole of FILE, writes its registers ascending, then reads each back and "
             "names those "
             "that differ. Lines for RegMemCtrl and RegSyncStatus are skipped with a note.",
     .changes_chip = true,
     .execute = LoadConfig,
     .effect = RegsLoadEffect},
    {.name = "regs-verify",
     .header = "CONFig:VERify",
     .arguments = kConfigToRead,
     .results = kConfigVerified,
     .note = "reads and compares, writes nothing; prints differences",
     .help = "Reads each register FILE names and compares it, leaving out the bits the chip "
             "reports itself "
             "and the strobes; writes nothing.",
     .changes_chip = false,
     .execute = VerifyConfig,
     .effect = RegsVerifyEffect},
};

}  // namespace

// The table has static storage, so the span stays good for as long as the program runs.
std::span<const Action> SmemFileActions() {
  return kSmemActions;
}
std::span<const Action> ConfigurationFileActions() {
  return kConfigActions;
}

}  // namespace qv::rows
