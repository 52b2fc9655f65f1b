/*
 * Answers two questions from a scan of the kernel's parport directory: which device has a given
 * base, and which bases exist. Each call scans afresh, so a driver loaded in between is seen.
 */
#include "backends/parport_lookup.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>

#include "link/hex_text.h"

namespace qv {
namespace {

// parportN directory -> base address, for every readable entry.
std::map<int, long> ReadBases(const std::filesystem::path& proc_root) {
  std::map<int, long> bases;
  std::error_code ec;
  // A missing root sets ec and yields no entries, so the map comes back empty.
  for (const auto& entry : std::filesystem::directory_iterator(proc_root, ec)) {
    const std::string name = entry.path().filename().string();
    // 7 is the length of "parport", so a name without a number is skipped.
    if (!name.starts_with("parport") || name.size() == 7) continue;
    const std::string digits = name.substr(7);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::ifstream file(entry.path() / "base-addr");
    long base = -1;
    // Extraction stops at the tab, so "888\t1912" gives 888, which is 0x378; an unreadable file
    // adds no entry.
    if (file >> base) bases[std::stoi(digits)] = base;
  }
  return bases;
}

}  // namespace

std::optional<std::string> FindParportDevice(std::uint16_t base,
                                             const std::filesystem::path& proc_root) {
  for (const auto& [number, found] : ReadBases(proc_root)) {
    if (found == base) return "/dev/parport" + std::to_string(number);
  }
  return std::nullopt;
}

std::string KnownParportBases(const std::filesystem::path& proc_root) {
  std::string list;
  for (const auto& [number, base] : ReadBases(proc_root)) {
    if (!list.empty()) list += ", ";
    list += HexPort(static_cast<std::uint16_t>(base)) + " on parport" + std::to_string(number);
  }
  return list.empty() ? "none" : list;
}

}  // namespace qv
