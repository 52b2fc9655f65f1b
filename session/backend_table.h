#pragma once
// The backends a session can serve a port with, by name. Each row opens its
// backend for a port base, says how the status line names it, and owns the
// options that choose it and set it up: the three programs parse their
// options and print their help from these rows, and the Python module takes its
// keyword arguments from them. A new backend is one folder entry, one row
// and one fake for the contract test.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backends/ftdi_backend.h"
#include "backends/ppdev_backend.h"
#include "link/port_error.h"
#include "link/port_io.h"

namespace qv {

// The system seams the backends call through; null members are the real
// system (tests put fakes here).
struct BackendSystems {
  const PpdevSystem* ppdev = nullptr;
  const FtdiFactory* ftdi = nullptr;
};

struct BackendRequest {
  std::uint16_t base;
  std::string
      device;  // a device node to use instead of looking the base up (an adapter's description)
  std::string pins;  // an adapter's pin assignment ("" for the usual one)
  const BackendSystems* systems = nullptr;
};

enum class OptionValue { None, Required, Optional };

// One option of a row: "--device DEV", "--ftdi[=DESC]", "--simulate".
struct BackendOption {
  std::string_view flag = {};     // "--device"
  std::string_view metavar = {};  // "DEV"; empty for a switch
  std::string_view keyword = {};  // the Python keyword argument: "device"
  std::string_view help = {};     // --help's text; '\n' starts another line
  OptionValue value = OptionValue::None;
  bool selects = false;  // giving it chooses its row
  enum class Into { Nothing, Device, Pins } into = Into::Nothing;
  // The problem with a value, or empty; null takes any value.
  std::string (*check)(const std::string& value) = nullptr;
  // For an optional value: whether the next word is its value.
  bool (*takes_next)(const std::string& word) = nullptr;
  std::string_view offer = {};  // the usual values, for completion, blank-separated
};

struct BackendKind {
  std::string_view name;
  // Opened once and kept when the base changes (it serves every base).
  bool serves_every_base;
  std::span<const BackendOption> options;
  // Throws PortError naming the port, the cause and the fix.
  std::unique_ptr<PortBackend> (*open)(const BackendRequest& request);
  // What follows "LPT1 0x378" in the status line.
  std::string (*describe)(const PortBackend& backend, std::uint16_t base);
};

inline constexpr std::string_view kPpdevBackend = "ppdev";  // the default: no option chooses it
inline constexpr std::string_view kSimulatedBackend = "simulated";

std::span<const BackendKind> BackendKinds();
// The row named `name`, or null.
const BackendKind* FindBackend(std::string_view name);

// An option as a program's arguments or Python's keywords gave it.
struct GivenBackendOption {
  const BackendKind* kind;
  const BackendOption* option;
  std::string value;
};
// The row's option whose flag is `flag`; null when no row has one.
const BackendOption* FindBackendOption(std::string_view flag, const BackendKind** kind = nullptr);
// The row's option whose Python keyword is `keyword`; null when none has it.
const BackendOption* FindBackendKeyword(std::string_view keyword,
                                        const BackendKind** kind = nullptr);

// What the options chose: the row, and the values they set.
struct BackendChoice {
  std::string name{kPpdevBackend};
  std::string device;
  std::string pins;
};
// The row the given options choose, with their values; an error (options
// of two rows, an option without the one that chooses its row) when they
// do not go together.
std::string ChooseBackend(const std::vector<GivenBackendOption>& given, BackendChoice& choice);

}  // namespace qv
