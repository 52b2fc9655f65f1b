#include "device/smem_file.h"

#include <algorithm>

#include "device/atomic_file.h"
#include "device/chip_save.h"
#include "device/memory_access.h"
#include "device/text_file.h"
#include "device/typed_number.h"
#include "link/port_io.h"

namespace qv {

std::string FormatSmemFile(const std::vector<std::int16_t>& values) {
  std::string content;
  for (const auto value : values) content += " " + std::to_string(value) + " \r\n";
  return content;
}

SmemParse ParseSmemFile(std::string_view content, const std::string& name, bool truncated) {
  SmemParse parse;
  auto refuse = [&](int number, std::string_view line, const std::string& problem) {
    parse.message = name + ", line " + std::to_string(number) + ": " + QuotedLine(line) + " " +
                    problem + ". Nothing was written to SMEM.";
    parse.values.clear();
    parse.bad_content = true;
    return parse;
  };
  std::size_t at = 0;
  // A short file ends the loop early and still parses, so `values` can hold fewer than 132
  // entries, and none for empty content. An LF at the very end starts no extra line, because `at`
  // then equals the size.
  for (int number = 1; number <= kSmemFileLocations && at < content.size(); ++number) {
    const std::size_t end = content.find('\n', at);
    const bool complete = end != std::string_view::npos;
    std::string_view line = content.substr(at, complete ? end - at : std::string_view::npos);
    at = complete ? end + 1 : content.size();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Measured after the CR is removed, so a line of 64 characters plus CR LF passes; this is the
    // 66 bytes per line that kSmemReadLimit allows for.
    if (line.size() > kSmemLineLimit) {
      return refuse(number, line,
                    "is longer than " + std::to_string(kSmemLineLimit) + " characters");
    }
    // A line without its LF in a truncated text may have lost digits: "12" could be the start of
    // "123", so it is refused, not parsed.
    if (!complete && truncated)
      return refuse(number, line, "is cut off: the file is too large to be an SMEM file");
    const TypedNumber value = ParseDecimal16(line);
    if (!value.ok) return refuse(number, line, value.message);
    parse.values.push_back(value.value);
  }
  parse.ok = true;
  return parse;
}

SmemParse ReadSmemFile(const std::filesystem::path& path) {
  const TextRead read = ReadTextFile(path, kSmemReadLimit);
  if (!read.ok) {
    SmemParse parse;
    parse.message =
        "Cannot open " + Quoted(path) + ": " + read.message + ". Nothing was written to SMEM.";
    parse.error_number = read.error_number;
    return parse;
  }
  return ParseSmemFile(read.content, Quoted(path), read.truncated);
}

SmemParse ParseSmemText(std::string_view text, const std::string& name) {
  // The cut is at 133 * 66 = 8778 bytes; substr stops at the end of a shorter text, which then
  // passes whole and not truncated.
  return ParseSmemFile(text.substr(0, kSmemReadLimit), name, text.size() > kSmemReadLimit);
}

std::string SmemWrittenSoFar(int written, int total) {
  const std::string n = std::to_string(total);
  // Handled apart because the general sentence would name the range 1..0. WriteSmemValues passes
  // location - 1, which is below the total, so the second range has at least one location.
  if (written <= 0) return "no SMEM location was written (1.." + n + " were not).";
  return "SMEM locations 1.." + std::to_string(written) + " were written, " +
         std::to_string(written + 1) + ".." + n + " were not.";
}

SmemFileResult SaveSmemToFile(std::int16_t base, const std::filesystem::path& path,
                              const SmemProgress& progress, std::int16_t delay) {
  SmemFileResult result;
  // Reports in two ways: the text, or nullopt for none, goes back to SaveFromChip, while the count
  // and the cancel flag go straight into `result`.
  const ChipSave save = SaveFromChip(path, "SMEM", [&]() -> std::optional<std::string> {
    std::vector<std::int16_t> values;
    for (int location = 1; location <= kSmemFileLocations; ++location) {
      if (progress && !progress(location)) {
        result.cancelled = true;
        result.locations = location - 1;
        result.message = "Saving SMEM to " + Quoted(path) + " was cancelled after " +
                         std::to_string(location - 1) + " of " +
                         std::to_string(kSmemFileLocations) +
                         " locations; the file was left as it was.";
        return std::nullopt;
      }
      values.push_back(SMEMRead(base, static_cast<std::int16_t>(location), delay));
    }
    result.locations = kSmemFileLocations;
    return FormatSmemFile(values);
  });
  result.started = save.started;
  result.ok = save.ok;
  // After a cancel the message set in the lambda stays, since it says how many locations were
  // read.
  if (!result.cancelled) result.message = save.message;
  result.error_number = save.error_number;
  return result;
}

SmemFileResult WriteSmemValues(std::int16_t base, const std::vector<std::int16_t>& values,
                               const SmemProgress& progress, std::int16_t delay) {
  SmemFileResult result;
  // Set before the first callback, so a cancel at location 1 returns started with 0 locations.
  result.started = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto location = static_cast<std::int16_t>(i + 1);
    if (progress && !progress(location)) {
      result.cancelled = true;
      result.locations = location - 1;
      result.message = "The load was cancelled: " +
                       SmemWrittenSoFar(location - 1, static_cast<int>(values.size()));
      return result;
    }
    MemWrite(base, location, values[i], delay);
  }
  result.ok = true;
  result.locations = static_cast<int>(values.size());
  return result;
}

std::vector<SmemDifference> VerifySmemValues(std::int16_t base,
                                             const std::vector<std::int16_t>& values,
                                             const SmemProgress& progress, std::int16_t delay) {
  std::vector<SmemDifference> differences;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int location = static_cast<int>(i + 1);
    // A stop returns the differences found so far, so an empty list then does not show that all
    // the values match.
    if (progress && !progress(location)) break;
    const int chip = SMEMRead(base, static_cast<std::int16_t>(location), delay);
    // A load stores the value saturated to one byte, as the link sends it.
    const int stored = std::clamp<int>(values[i], 0, 255);
    // A file value of 300 is compared as 255 and -5 as 0, while the entry keeps the 300 or -5.
    if (chip != stored) differences.push_back({location, values[i], chip});
  }
  return differences;
}

}  // namespace qv
