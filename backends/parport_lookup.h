#pragma once
// Finds the ppdev device of a parallel port by its I/O base address.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv {

inline const std::filesystem::path kParportProcRoot = "/proc/sys/dev/parport";

// Reads <proc_root>/parportN/base-addr (first decimal field; the file may
// hold "888\t1912") and returns "/dev/parportN" for the port whose base
// matches, or nullopt.
std::optional<std::string> FindParportDevice(
    std::uint16_t base, const std::filesystem::path& proc_root = kParportProcRoot);

// The bases the kernel knows, for messages ("0x378 on parport0, ...").
std::string KnownParportBases(const std::filesystem::path& proc_root = kParportProcRoot);

}  // namespace qv
