#pragma once
// What the port layer looks like for one base, without opening anything:
// which device serves it, whether the user may open it, whether another
// driver holds it, and whether a USB printer adapter stands in for a port.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backends/parport_lookup.h"

namespace qv {

struct PortSurvey {
  std::uint16_t base = 0;
  bool kernel_driver = false;         // the parport driver lists ports under /proc
  std::optional<std::string> device;  // the device named, or the one /proc gives for the base
  bool device_named = false;          // the user named it (--device)
  bool device_exists = false;
  bool may_open = false;                  // read and write permission for this user
  std::string holder;                     // the driver that has claimed the port ("lp"), if any
  std::vector<std::string> parports;      // /dev/parport* present
  std::vector<std::string> usb_printers;  // /dev/usb/lp* present
  std::string known_bases;                // "0x378 on parport0, ..." or "none"
};

PortSurvey SurveyPort(std::uint16_t base, const std::string& device,
                      const std::filesystem::path& dev_root = "/dev",
                      const std::filesystem::path& proc_root = kParportProcRoot);

// One paragraph per finding about the port layer, each with its fix.
std::vector<std::string> DescribeSurvey(const PortSurvey& survey);

}  // namespace qv
