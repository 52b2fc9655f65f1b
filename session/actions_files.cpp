// Rows: SMEM files and register configurations, saved from the chip,
// loaded into it and compared with it.

#include "device/register_config.h"
#include "device/smem_file.h"
#include "session/action_rows.h"

namespace qv::rows {
namespace {

constexpr Argument kSmemToWrite[] = {
    {.usage = "FILE", .label = "FILE", .keyword = "path", .kind = ArgKind::FileToWrite,
     .help = "the SMEM file to replace"},
};
constexpr Argument kSmemToRead[] = {
    {.usage = "FILE", .label = "FILE", .keyword = "path", .kind = ArgKind::FileToRead, .file = FileKind::Smem,
     .help = "an SMEM file: one value a line, line k for location k"},
};
constexpr Argument kConfigToWrite[] = {
    {.usage = "FILE", .label = "FILE", .keyword = "path", .kind = ArgKind::FileToWrite,
     .help = "the configuration file to replace"},
};
constexpr Argument kConfigToRead[] = {
    {.usage = "FILE", .label = "FILE", .keyword = "path", .kind = ArgKind::FileToRead,
     .file = FileKind::Configuration, .help = "a configuration file: address and value in hex, one a line"},
};

constexpr ResultField kLocations[] = {
    {.key = "locations", .kind = ValueKind::Number, .shown = kShownPython,
     .help = "how many locations were read or written"},
};
constexpr ResultField kSmemVerified[] = {
    {.key = "locations", .kind = ValueKind::Number, .shown = kShownJson, .help = "how many locations were compared"},
    {.key = "differences", .kind = ValueKind::SmemDifferences, .shown = kShownText | kShownJson | kShownPython,
     .help = "each location that differs: location, file, chip"},
};
constexpr ResultField kConfigLoaded[] = {
    {.key = "written", .kind = ValueKind::Number, .shown = kShownJson, .help = "how many registers were written"},
    {.key = "skipped", .kind = ValueKind::Notes, .shown = kShownJson | kShownStderr | kShownWarning,
     .help = "the lines left out (RegMemCtrl, RegSyncStatus) and why"},
    {.key = "differences", .kind = ValueKind::RegisterDifferences,
     .shown = kShownJson | kShownStderr | kShownPython,
     .help = "each register whose read-back differs: register, written, read", .words = {"wrote", "read"},
     .prefix = "read back differs: "},
};
constexpr ResultField kConfigVerified[] = {
    {.key = "differences", .kind = ValueKind::RegisterDifferences,
     .shown = kShownText | kShownJson | kShownPython,
     .help = "each register that differs: register, file, chip", .words = {"file", "chip"}},
};

// The file's content: read up front by the chain, or now, because an
// earlier command of the chain wrote it.
template <typename Parse>
Parse Content(const FileValue& file, Parse (*read)(const std::filesystem::path&)) {
  if (file.content) return std::get<Parse>(file.content->parsed);
  return read(file.path);
}

// The row's step, told of each SMEM location; null when nobody asked.
SmemProgress Locations(const ActionIo& io) {
  if (!io.step) return nullptr;
  return [&io](int location) { return io.step(location - 1, "location " + std::to_string(location)); };
}

ActionValues SaveSmem(const std::vector<ArgValue>& a, const ActionIo& io) {
  const SmemFileResult result = SaveSmemToFile(io.base, File(a, 0).path, Locations(io), io.delay);
  if (!result.ok) return Refused(result.bad_content, result.message);
  return Values({result.locations});
}

ActionValues LoadSmem(const std::vector<ArgValue>& a, const ActionIo& io) {
  const SmemParse parse = Content(File(a, 0), ReadSmemFile);
  if (!parse.ok) return Refused(parse.bad_content, parse.message);
  const SmemFileResult result = WriteSmemValues(io.base, parse.values, Locations(io), io.delay);
  if (!result.ok) return Refused(result.bad_content, result.message);
  return Values({result.locations});
}

ActionValues VerifySmem(const std::vector<ArgValue>& a, const ActionIo& io) {
  const SmemParse parse = Content(File(a, 0), ReadSmemFile);
  if (!parse.ok) return Refused(parse.bad_content, parse.message);
  auto differences = VerifySmemValues(io.base, parse.values, nullptr, io.delay);
  const std::size_t n = differences.size();
  return Values({static_cast<int>(parse.values.size()), std::move(differences)},
                n ? Outcome::Differs : Outcome::Done,
                n ? std::to_string(n) + " SMEM location(s) differ from " + File(a, 0).path : std::string());
}

ActionValues SaveConfig(const std::vector<ArgValue>& a, const ActionIo& io) {
  const auto result = SaveConfiguration(io.base, File(a, 0).path, {io.program, io.port}, nullptr, io.delay);
  if (!result.ok) return Refused(false, result.message);
  return {};
}

ActionValues LoadConfig(const std::vector<ArgValue>& a, const ActionIo& io) {
  const RegisterFile file = Content(File(a, 0), ReadRegisterFile);
  if (!file.ok) return Refused(file.bad_content, file.message);
  auto differences = WriteConfiguration(io.base, file.settings, nullptr, io.delay);
  const Outcome outcome = differences.empty() ? Outcome::Done : Outcome::Differs;
  return Values({static_cast<int>(file.settings.size()), file.skipped, std::move(differences)}, outcome);
}

ActionValues VerifyConfig(const std::vector<ArgValue>& a, const ActionIo& io) {
  const RegisterFile file = Content(File(a, 0), ReadRegisterFile);
  if (!file.ok) return Refused(file.bad_content, file.message);
  auto differences = VerifyConfiguration(io.base, file.settings, nullptr, io.delay);
  const std::size_t n = differences.size();
  return Values({std::move(differences)}, n ? Outcome::Differs : Outcome::Done,
                n ? std::to_string(n) + " register(s) differ from " + File(a, 0).path : std::string());
}

constexpr Action kSmemActions[] = {
    {.name = "smem-save", .arguments = kSmemToWrite, .results = kLocations, .note = "SMEM 1..132",
     .help = "Reads SMEM 1..132 and replaces FILE with them, one value a line.", .changes_chip = false,
     .execute = SaveSmem},
    {.name = "smem-load", .arguments = kSmemToRead, .results = kLocations,
     .note = "checked whole first; then SMEM from location 1",
     .help = "Checks the whole of FILE, then writes its values to SMEM from location 1.", .changes_chip = true,
     .execute = LoadSmem},
    {.name = "smem-verify", .arguments = kSmemToRead, .results = kSmemVerified,
     .note = "reads SMEM 1..n, n the file's lines; prints each difference",
     .help = "Reads SMEM 1..n (n the file's lines) and names each location that does not hold what a load "
             "of FILE would have stored.",
     .changes_chip = false, .execute = VerifySmem},
};

constexpr Action kConfigActions[] = {
    {.name = "regs-save", .arguments = kConfigToWrite,
     .note = "the register configuration, read from the chip",
     .help = "Reads the 30 registers of a configuration (all but RegMemCtrl and RegSyncStatus) and replaces "
             "FILE with them.",
     .changes_chip = false, .execute = SaveConfig},
    {.name = "regs-load", .arguments = kConfigToRead, .results = kConfigLoaded,
     .note = "checked whole first; writes the registers, then reads each back",
     .help = "Checks the whole of FILE, writes its registers ascending, then reads each back and names those "
             "that differ. Lines for RegMemCtrl and RegSyncStatus are skipped with a note.",
     .changes_chip = true, .execute = LoadConfig},
    {.name = "regs-verify", .arguments = kConfigToRead, .results = kConfigVerified,
     .note = "reads and compares, writes nothing; prints differences",
     .help = "Reads each register FILE names and compares it, leaving out the bits the chip reports itself "
             "and the strobes; writes nothing.",
     .changes_chip = false, .execute = VerifyConfig},
};

}  // namespace

std::span<const Action> SmemFileActions() { return kSmemActions; }
std::span<const Action> ConfigurationFileActions() { return kConfigActions; }

}  // namespace qv::rows
