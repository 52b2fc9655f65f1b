#include "device/smem_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/atomic_file.h"
#include "device/memory_access.h"
#include "device/typed_number.h"

namespace qv {
namespace {

SmemParse ParseLines(std::istream& in, const std::string& name) {
  SmemParse parse;
  std::string line;
  for (int number = 1; number <= kSmemFileLocations && std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const TypedNumber value = ParseDecimal16(line);
    if (!value.ok) {
      parse.message = name + ", line " + std::to_string(number) + ": \"" + line + "\" " +
                      value.problem + ". Nothing was written to SMEM.";
      parse.values.clear();
      return parse;
    }
    parse.values.push_back(value.value);
  }
  parse.ok = true;
  return parse;
}

}  // namespace

std::string FormatSmemFile(const std::vector<std::int16_t>& values) {
  std::string content;
  for (const auto value : values) content += " " + std::to_string(value) + " \r\n";
  return content;
}

SmemParse ParseSmemFile(std::string_view content, const std::string& name) {
  std::istringstream in{std::string(content)};
  return ParseLines(in, name);
}

SmemFileResult SaveSmemToFile(std::int16_t base, const std::filesystem::path& path,
                              const SmemProgress& progress, std::int16_t delay) {
  SmemFileResult result;
  ReplacementFile file(path);
  if (!file.Error().empty()) {
    result.message = "Cannot save SMEM to " + Quoted(path) + ": " + file.Error() + ".";
    return result;
  }
  result.started = true;
  std::vector<std::int16_t> values;
  for (int location = 1; location <= kSmemFileLocations; ++location) {
    progress(location);
    values.push_back(SMEMRead(base, static_cast<std::int16_t>(location), delay));
  }
  result.locations = kSmemFileLocations;
  if (!file.Commit(FormatSmemFile(values))) {
    result.message = "Cannot save SMEM to " + Quoted(path) + ": " + file.Error() +
                     ". The file was left as it was.";
  } else {
    result.ok = true;
  }
  return result;
}

SmemFileResult LoadSmemFromFile(std::int16_t base, const std::filesystem::path& path,
                                const SmemProgress& progress, std::int16_t delay) {
  SmemFileResult result;
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(path)) {
    result.message = "Cannot open " + Quoted(path) + ": " +
                     (std::filesystem::is_directory(path) ? std::string("it is a folder")
                                                          : std::string(std::strerror(errno))) +
                     ". Nothing was written to SMEM.";
    return result;
  }
  const SmemParse parse = ParseLines(in, Quoted(path));
  if (!parse.ok) {
    result.message = parse.message;
    result.bad_content = true;
    return result;
  }
  result.started = true;
  for (std::size_t i = 0; i < parse.values.size(); ++i) {
    const auto location = static_cast<std::int16_t>(i + 1);
    progress(location);
    MemWrite(base, location, parse.values[i], delay);
  }
  result.ok = true;
  result.locations = static_cast<int>(parse.values.size());
  return result;
}

}  // namespace qv
