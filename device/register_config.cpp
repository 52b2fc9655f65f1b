#include "device/register_config.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <sstream>

#include "device/atomic_file.h"
#include "device/chip_save.h"
#include "device/register_io.h"
#include "device/register_map.h"
#include "device/text_file.h"
#include "link/hex_text.h"
#include "link/trim.h"

namespace qv {
namespace {

constexpr std::string_view kLineBlanks = " \t\r";

// Hexadecimal with or without 0x, at most `max`; false when it is not one.
bool ParseHexWord(std::string_view word, int max, int& value) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  if (word.empty() || word.size() > 4) return false;
  value = 0;
  for (char c : word) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = value * 16 + (std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
  }
  return value <= max;
}

std::string Label(int address) {
  const auto name = reg::RegisterName(address);
  return name ? std::string(*name) + " (" + HexAddress(address) + ")" : HexAddress(address);
}

std::string Now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

void Report(const RegisterProgress& progress, int address) {
  if (progress) progress(address);
}

}  // namespace

bool IsGuardedRegister(int address) {
  const auto* r = reg::FindRegister(address);
  return r && (r->access == reg::Access::Command || r->access == reg::Access::ReadOnly);
}

std::uint8_t StateMask(int address) {
  const auto* r = reg::FindRegister(address);
  if (!r) return 0xFF;
  if (IsGuardedRegister(address)) return 0;
  int mask = 0xFF;
  for (const auto& f : r->fields) {
    if (f.access != reg::Access::ReadWrite && f.access != reg::Access::WriteOnly) mask &= ~f.Mask();
  }
  return static_cast<std::uint8_t>(mask);
}

std::uint8_t WritableValue(int address, std::uint8_t value) {
  const auto* r = reg::FindRegister(address);
  if (!r) return value;
  int v = value;
  for (const auto& f : r->fields) {
    if (f.access == reg::Access::Strobe) v &= ~f.Mask();
  }
  return static_cast<std::uint8_t>(v);
}

RegisterFile ParseRegisterFile(std::string_view content, const std::string& name) {
  RegisterFile file;
  std::map<int, RegisterSetting> by_address;
  std::map<int, int> first_line;
  int number = 0;
  auto fail = [&](const std::string& line, const std::string& problem) {
    file.message = name + ", line " + std::to_string(number) + ": " + QuotedLine(line) + " " +
                   problem + ". Nothing was sent.";
    file.bad_content = true;
    file.settings.clear();
    file.skipped.clear();
    return file;
  };
  std::istringstream in{std::string(content)};
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    if (raw.size() > kConfigLineLimit) {
      return fail(raw, "is longer than " + std::to_string(kConfigLineLimit) + " characters");
    }
    std::string_view text = raw;
    if (const auto hash = text.find('#'); hash != std::string_view::npos)
      text = text.substr(0, hash);
    text = Trim(text, kLineBlanks);
    if (text.empty()) continue;
    const std::string line(Trim(raw, kLineBlanks));
    std::istringstream words{std::string(text)};
    std::string address_word, value_word, extra;
    words >> address_word >> value_word;
    if (value_word.empty()) return fail(line, "needs an address and a value");
    if (words >> extra) return fail(line, "has more than an address and a value");
    int address = 0, value = 0;
    if (!ParseHexWord(address_word, 0xFFFF, address)) {
      return fail(line, "has an address that is not hexadecimal");
    }
    if (address >= reg::kRegisterCount) return fail(line, "has an address outside 0x00..0x1F");
    if (!ParseHexWord(value_word, 0xFFFF, value))
      return fail(line, "has a value that is not hexadecimal");
    if (value > 0xFF) return fail(line, "has a value outside 0x00..0xFF");
    if (const auto seen = first_line.find(address); seen != first_line.end()) {
      return fail(line, "names " + Label(address) + " again (first on line " +
                            std::to_string(seen->second) + ")");
    }
    first_line[address] = number;
    if (IsGuardedRegister(address)) {
      file.skipped.push_back(name + ", line " + std::to_string(number) + ": " + Label(address) +
                             " skipped: " +
                             (reg::FindRegister(address)->access == reg::Access::Command
                                  ? "every write of it starts a memory or calibration command"
                                  : "it is read-only"));
      continue;
    }
    by_address[address] = {address, static_cast<std::uint8_t>(value), number};
  }
  for (const auto& [address, setting] : by_address) file.settings.push_back(setting);
  file.ok = true;
  return file;
}

namespace {

// A configuration's text, refused whole when it was more than a reader takes.
RegisterFile ParseCapped(std::string_view text, bool too_large, const std::string& name) {
  if (too_large) {
    RegisterFile file;
    file.bad_content = true;
    file.message = name + " is larger than " + std::to_string(kConfigFileLimit / 1024) +
                   " KiB: not a register configuration. Nothing was sent.";
    return file;
  }
  return ParseRegisterFile(text, name);
}

}  // namespace

RegisterFile ReadRegisterFile(const std::filesystem::path& path) {
  const TextRead read = ReadTextFile(path, kConfigFileLimit);
  if (!read.ok) {
    RegisterFile file;
    file.message = "Cannot open " + Quoted(path) + ": " + read.message + ". Nothing was sent.";
    file.error_number = read.error_number;
    return file;
  }
  return ParseCapped(read.content, read.truncated, Quoted(path));
}

RegisterFile ParseRegisterText(std::string_view text, const std::string& name) {
  return ParseCapped(text, text.size() > kConfigFileLimit, name);
}

std::string FormatRegisterFile(const std::vector<RegisterSetting>& values,
                               const ConfigHeader& header) {
  std::string text = "# QV4183 register configuration\n";
  text += "# program: " + header.program + "\n";
  text += "# date: " + Now() + "\n";
  text += "# port: " + header.port + "\n";
  for (const auto& v : values) {
    text += HexAddress(v.address) + " " + HexAddress(v.value);
    const auto name = reg::RegisterName(v.address);
    if (name)
      text += "  # " + std::string(*name) + " " + reg::DescribeFields(v.address, v.value, true);
    text += "\n";
  }
  return text;
}

std::vector<int> ConfigAddresses() {
  std::vector<int> addresses;
  for (int a = 0; a < reg::kRegisterCount; ++a) {
    if (!IsGuardedRegister(a)) addresses.push_back(a);
  }
  return addresses;
}

std::string DescribeDifference(const RegisterDifference& d, const char* expected_word,
                               const char* actual_word) {
  return Label(d.address) + ": " + expected_word + " " + HexAddress(d.expected) + ", " +
         actual_word + " " + HexAddress(d.actual);
}

std::vector<RegisterSetting> ReadConfiguration(std::int16_t base, const RegisterProgress& progress,
                                               std::int16_t delay) {
  std::vector<RegisterSetting> values;
  for (const int address : ConfigAddresses()) {
    Report(progress, address);
    values.push_back(
        {address, WritableValue(address, ReadByte(base, static_cast<std::int16_t>(address), delay)),
         0});
  }
  return values;
}

std::vector<RegisterDifference> VerifyConfiguration(std::int16_t base,
                                                    const std::vector<RegisterSetting>& settings,
                                                    const RegisterProgress& progress,
                                                    std::int16_t delay) {
  std::vector<RegisterDifference> differences;
  for (const auto& s : settings) {
    Report(progress, s.address);
    const std::uint8_t read = ReadByte(base, static_cast<std::int16_t>(s.address), delay);
    const std::uint8_t mask = StateMask(s.address);
    if ((read & mask) != (s.value & mask)) differences.push_back({s.address, s.value, read});
  }
  return differences;
}

std::vector<RegisterDifference> WriteConfiguration(std::int16_t base,
                                                   const std::vector<RegisterSetting>& settings,
                                                   const RegisterProgress& progress,
                                                   std::int16_t delay) {
  std::vector<RegisterSetting> written;
  for (const auto& s : settings) {
    if (IsGuardedRegister(s.address)) continue;
    Report(progress, s.address);
    const std::uint8_t value = WritableValue(s.address, s.value);
    WriteRegister(base, static_cast<std::int16_t>(s.address), value, delay);
    written.push_back({s.address, value, s.line});
  }
  return VerifyConfiguration(base, written, progress, delay);
}

ConfigSaveResult SaveConfiguration(std::int16_t base, const std::filesystem::path& path,
                                   const ConfigHeader& header, const RegisterProgress& progress,
                                   std::int16_t delay) {
  ConfigSaveResult result;
  const ChipSave save =
      SaveFromChip(path, "the configuration", [&]() -> std::optional<std::string> {
        result.values = ReadConfiguration(base, progress, delay);
        return FormatRegisterFile(result.values, header);
      });
  result.started = save.started;
  result.ok = save.ok;
  result.message = save.message;
  result.error_number = save.error_number;
  return result;
}

}  // namespace qv
