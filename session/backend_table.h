#pragma once
// The backends a session can serve a port with, by name. Each row opens its
// backend for a port base, says how the status line names it, and owns the
// options that choose it and set it up: the three programs parse their
// options and print their help from these rows, and the Python module takes its
// keyword arguments from them. A new backend is one folder entry, one row
// and one fake for the contract test.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backends/ftdi_backend.h"
#include "backends/ppdev_backend.h"
#include "link/failure.h"
#include "link/port_error.h"
#include "link/port_io.h"

namespace qv {

// The system seams the backends call through; null members are the real
// system (tests put fakes here).
struct BackendSystems {
  const PpdevSystem* ppdev = nullptr;
  const FtdiFactory* ftdi = nullptr;
};

// The values a row's options were given, by each option's name (its
// keyword), as the user wrote them: the row that declares an option is the
// one that reads its value.
using BackendValues = std::map<std::string, std::string, std::less<>>;

struct BackendRequest {
  std::uint16_t base;
  BackendValues values;  // the row's options that apply to this base
  const BackendSystems* systems = nullptr;
  // The value of the option named `name`; empty when it was not given.
  std::string Value(std::string_view name) const {
    const auto at = values.find(name);
    return at == values.end() ? std::string() : at->second;
  }
};

enum class OptionValue { None, Required, Optional };
// What an option's value is: for its check, Python's type and the stubs.
enum class OptionKind {
  Switch,   // no value
  Text,     // a word the row parses (an adapter's description, a pin list)
  Path,     // a file or device path
  Integer,  // a decimal number in [low, high]
};

// One option of a row: "--device DEV", "--ftdi[=DESC]", "--simulate".
struct BackendOption {
  std::string_view flag = {};     // "--device"
  std::string_view metavar = {};  // "DEV"; empty for a switch
  // The name its value travels under to the row's open(), and the Python
  // keyword argument: "device".
  std::string_view keyword = {};
  std::string_view help = {};  // --help's text; '\n' starts another line
  OptionValue value = OptionValue::None;
  OptionKind kind = OptionKind::Switch;
  int low = 0, high = 0;           // Integer
  std::string_view fallback = {};  // what the row uses when it is not given ("1")
  bool selects = false;            // giving it chooses its row
  // The problem with a value beyond its kind's, as bad input, or empty; null
  // takes any value.
  Failure (*check)(const std::string& value) = nullptr;
  // For an optional value: whether the next word is its value.
  bool (*takes_next)(const std::string& word) = nullptr;
  std::string_view manual = {};  // the man page's paragraph (troff); empty: the help
};

struct BackendKind {
  std::string_view name;
  // Opened once and kept when the base changes (it serves every base);
  // otherwise its options' values serve the base they were given for only.
  bool serves_every_base;
  std::span<const BackendOption> options;
  // Throws PortError naming the port, the cause and the fix.
  std::unique_ptr<PortBackend> (*open)(const BackendRequest& request);
  // What follows "LPT1 0x378" in the status line.
  std::string (*describe)(const PortBackend& backend, std::uint16_t base);
};

inline constexpr std::string_view kPpdevBackend = "ppdev";  // the default: no option chooses it
inline constexpr std::string_view kSimulatedBackend = "simulated";
// The ppdev row's option naming a device node instead of the /proc lookup.
inline constexpr std::string_view kPpdevDevice = "device";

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

// What the options chose: the row, and the values they set; Failure: why
// the options do not go together (options of two rows, an option without
// the one that chooses its row).
struct BackendChoice : Failure {
  std::string name{kPpdevBackend};
  BackendValues values;
};
BackendChoice ChooseBackend(const std::vector<GivenBackendOption>& given);
// The problem with a value given to `option` (empty, out of its range, or
// refused by its row's check), as bad input; empty when it is usable.
Failure CheckBackendValue(const BackendOption& option, const std::string& value);

}  // namespace qv
