/*
 * Collects facts about one port base into a PortSurvey and then turns them into advice. SurveyPort
 * fills the struct from the device and /proc directories; DescribeSurvey works from the struct
 * alone, so its text can be produced for any state put into one. Without a device, device_exists,
 * may_open and holder keep their defaults.
 */
#include "backends/port_survey.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

#include "link/hex_text.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Gives full paths sorted as text, so lp10 comes before lp2. A missing directory yields an empty
// list, because the error code keeps the iterator's constructor from throwing.
std::vector<std::string> Matching(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// "N" of a device named parportN, links followed (a udev name for a card);
// nullopt for any other name, whose holder /proc cannot tell.
std::optional<std::string> ParportNumber(const std::string& device) {
  std::error_code ec;
  // A link that leads to /dev/parport1 gives "1"; if resolving fails, the name is judged as given.
  fs::path file = fs::weakly_canonical(device, ec);
  if (ec) file = device;
  const std::string name = file.filename().string();
  constexpr std::string_view kStem = "parport";
  // The size test turns away a bare "parport", which has no number to return.
  if (name.size() <= kStem.size() || name.rfind(kStem, 0) != 0) return std::nullopt;
  const std::string number = name.substr(kStem.size());
  if (number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return number;
}

}  // namespace

PortSurvey SurveyPort(std::uint16_t base, const std::string& device, const fs::path& dev_root,
                      const fs::path& proc_root) {
  PortSurvey s;
  s.base = base;
  std::error_code ec;
  s.kernel_driver = fs::is_directory(proc_root, ec);
  s.known_bases = KnownParportBases(proc_root);
  s.parports = Matching(dev_root, "parport");
  s.usb_printers = Matching(dev_root / "usb", "lp");
  s.device_named = !device.empty();
  // A name from the user takes precedence, so /proc is not searched for the base.
  if (s.device_named) {
    s.device = device;
  } else if (const auto found = FindParportDevice(base, proc_root)) {
    // /proc names the port "/dev/parportN"; look for it under dev_root.
    s.device = (dev_root / fs::path(*found).filename()).string();
  }
  if (s.device) {
    s.device_exists = fs::exists(*s.device, ec);
    // access() asks about permission without opening the device, and judges by the real user ID.
    s.may_open = s.device_exists && ::access(s.device->c_str(), R_OK | W_OK) == 0;
    if (const auto number = ParportNumber(*s.device)) {
      std::ifstream active(proc_root / ("parport" + *number) / "devices" / "active");
      std::string holder;
      // The kernel writes "none" when no driver has claimed the port; an unreadable file leaves
      // holder empty too.
      if (active >> holder && holder != "none") s.holder = holder;
    }
  }
  return s;
}

std::vector<std::string> DescribeSurvey(const PortSurvey& s) {
  std::vector<std::string> out;
  const std::string port = HexPort(s.base);
  // The checks run from the most basic obstacle upwards and only the first that applies is
  // reported, so a missing device is not described as a permission problem.
  if (!s.device) {
    out.push_back(
        "No parallel port at " + port + ": " +
        (s.kernel_driver ? "the kernel knows " + s.known_bases + "."
                         : std::string("the kernel's parallel-port driver is not loaded.")) +
        " Load it (sudo modprobe parport_pc ppdev), choose the other port (LPT1/LPT2), or "
        "name a PCI/PCIe card's device with --device /dev/parportN.");
  } else if (!s.device_exists) {
    out.push_back(*s.device + " does not exist. Load the ppdev module (sudo modprobe ppdev)" +
                  std::string(s.device_named ? " and check the name given to --device." : "."));
  } else if (!s.may_open) {
    out.push_back(
        "Your user may not open " + *s.device +
        ": add it to the lp group (sudo usermod -aG lp $USER), then log in again. Do not run "
        "the programs as root.");
  } else if (!s.holder.empty()) {
    out.push_back(
        *s.device + " is held by \"" + s.holder +
        "\" (for \"lp\", the printer driver): unload it (sudo modprobe -r lp) or close the "
        "program that uses the port.");
  } else {
    out.push_back(*s.device + " serves " + port + " and may be opened.");
  }
  // This comes on top of the paragraph chosen above, so the result holds one or two entries. A
  // parallel port found under the device directory suppresses it, even if it is not the one
  // surveyed.
  if (!s.usb_printers.empty() && s.parports.empty()) {
    std::string list;
    for (const auto& p : s.usb_printers) list += (list.empty() ? "" : ", ") + p;
    out.push_back(
        "A USB printer adapter is present (" + list +
        ") but no parallel port: such adapters speak only the printer protocol and cannot "
        "set the lines one by one, so they cannot drive this board. Use a PC's own parallel "
        "port or a PCI/PCIe parallel card (--device /dev/parportN if its base is not 0x378 "
        "or 0x278).");
  }
  return out;
}

}  // namespace qv
