/*
 * Turns the backend options a user gave into an open port. Lookups by flag or keyword give
 * pointers into the constant kKinds table, CheckBackendValue vets a value, ChooseBackend settles
 * on one row and files the values under their keywords, and that row's open function reads them
 * back from the request. Values have to be vetted before opening, because the latency is converted
 * there without another range check. Rows are compared by address, so callers must pass on the
 * pointers the lookups gave.
 */
#include "session/backend_table.h"

#include "backends/simulated_ports.h"
#include "device/text_file.h"
#include "link/delay.h"

namespace qv {
namespace {

std::unique_ptr<PortBackend> OpenPpdev(const BackendRequest& r) {
  const std::string device = r.Value(kPpdevDevice);
  if (device.empty()) return PpdevBackend::OpenBase(r.base);
  const PpdevSystem& system = r.systems && r.systems->ppdev ? *r.systems->ppdev : RealPpdevSystem();
  return PpdevBackend::Open(r.base, device, system);
}

// The cast is unchecked: the backend must be one that OpenPpdev made, so a caller takes open and
// describe from the same row of kKinds.
std::string DescribePpdev(const PortBackend& backend, std::uint16_t) {
  return " on " + static_cast<const PpdevBackend&>(backend).Device();
}

std::unique_ptr<PortBackend> OpenSimulated(const BackendRequest&) {
  return std::make_unique<sim::SimulatedPorts>();
}

// The base alone picks the text, because one simulated backend serves every base and only
// kBoardBase has the board.
std::string DescribeSimulated(const PortBackend&, std::uint16_t base) {
  return base == sim::SimulatedPorts::kBoardBase ? ", simulated QV4183"
                                                 : ", simulated PC (nothing attached)";
}

// Without values the defaults come from a default-constructed FtdiPins and from kLatencyMs, not
// from the fallback texts in kFtdiOptions, so a changed default has to be changed in both places.
// Pins that do not parse throw PortError.
std::unique_ptr<PortBackend> OpenFtdi(const BackendRequest& r) {
  FtdiPins pins;
  const std::string pin_text = r.Value("ftdi_pins");
  if (!pin_text.empty()) {
    const FtdiPins::Parsed parsed = FtdiPins::Parse(pin_text);
    if (parsed.Failed()) throw PortError(parsed.message, 0);
    pins = parsed.pins;
  }
  // Checked against the option's range before the row is opened.
  const std::string latency = r.Value("ftdi_latency");
  // The cast keeps only the low eight bits, so the range matters: 255 stays 255, but 256 would
  // become 0. Text that is no number would make std::stoi throw its own exception, not PortError.
  const auto latency_ms =
      static_cast<unsigned char>(latency.empty() ? FtdiBackend::kLatencyMs : std::stoi(latency));
  // Static, so the reference handed to Open stays valid after this function returns.
  static const FtdiFactory libftdi = NewLibftdi;
  const FtdiFactory& factory = r.systems && r.systems->ftdi ? *r.systems->ftdi : libftdi;
  return FtdiBackend::Open(r.base, r.Value("ftdi"), pins, MeasureDelayPassNs(), factory,
                           latency_ms);
}

std::string DescribeFtdi(const PortBackend& backend, std::uint16_t) {
  return " via FTDI " + static_cast<const FtdiBackend&>(backend).Description();
}

Failure CheckPins(const std::string& text) {
  return FtdiPins::Parse(text);
}

Failure CheckDescription(const std::string& text) {
  return FtdiDescription::Parse(text);
}

// A word in the description's forms (i:, s:, d:, or a channel alone, :A or :B).
bool IsAdapterDescription(const std::string& word) {
  // Only the shape counts: i:x passes and is left for CheckDescription to judge, while a bare i:
  // is too short. A word of another shape is not taken as the value of --ftdi.
  const bool form =
      word.size() > 2 && word[1] == ':' && (word[0] == 'i' || word[0] == 's' || word[0] == 'd');
  return form || word == ":A" || word == ":B";
}

constexpr BackendOption kPpdevOptions[] = {
    {.flag = "--device",
     .metavar = "DEV",
     .keyword = kPpdevDevice,
     .help = "serve LPT1 (0x378) with this ppdev device, e.g. a PCIe card",
     .value = OptionValue::Required,
     .kind = OptionKind::Path,
     .manual =
         R"(Serve the port chosen with this ppdev device (a PCI/PCIe card at another base).)"},
};
constexpr BackendOption kSimulatedOptions[] = {
    {.flag = "--simulate",
     .keyword = "simulate",
     .help = "a simulated QV4183 on LPT1; LPT2 is an empty port",
     .selects = true,
     .manual = R"(A simulated QV4183 on LPT1; LPT2 is an empty port.)"},
};
constexpr BackendOption kFtdiOptions[] = {
    {.flag = "--ftdi",
     .metavar = "DESC",
     .keyword = "ftdi",
     .help = "an FT232H/FT2232H adapter instead of a parallel port: the first one\n"
             "found, or DESC: i:VID:PID[:INDEX], s:SERIAL, s:VID:PID:SERIAL, d:BUS/DEV;\n"
             ":A or :B after it (or alone) chooses a channel of an FT2232H",
     .value = OptionValue::Optional,
     .kind = OptionKind::Text,
     .selects = true,
     .check = CheckDescription,
     .takes_next = IsAdapterDescription,
     .manual = R"(An FT232H or FT2232H adapter in synchronous bit-bang mode instead of a
parallel port, serving the port chosen: the first one found, or \fIDESC\fR:
i:VID:PID[:INDEX], s:SERIAL (an FT232H or FT2232H with that serial number),
s:VID:PID:SERIAL or d:BUS/DEV; :A or :B after it (or alone) chooses a
channel of an FT2232H, e.g. s:FT4XYZ:B. Other chips (FT2232C/D, FT232R) are
refused. The adapter holds every delay itself, so the program does not
busy-wait.)"},
    {.flag = "--ftdi-pins",
     .metavar = "PINS",
     .keyword = "ftdi_pins",
     .help = "its pins, default sclk=0,mosi=1,miso=2,cs=3 (ADBUS0..7)",
     .value = OptionValue::Required,
     .kind = OptionKind::Text,
     .fallback = "sclk=0,mosi=1,miso=2,cs=3",
     .check = CheckPins,
     .manual =
         R"(The adapter pins of the four signals, default sclk=0,mosi=1,miso=2,cs=3 (ADBUS0..7).)"},
    // libftdi's ftdi_set_latency_timer: how long the chip holds back a
    // short packet of samples, so how long a register read waits at least.
    {.flag = "--ftdi-latency",
     .metavar = "MS",
     .keyword = "ftdi_latency",
     .help = "its latency timer, 1..255 ms (default 1): how long the adapter holds\n"
             "back a short packet of samples",
     .value = OptionValue::Required,
     .kind = OptionKind::Integer,
     .low = 1,
     .high = 255,
     .fallback = "1",
     .manual = R"(The adapter's latency timer, 1 to 255 ms (default 1): how long it holds back
a short packet of samples, so how long each register read waits at least.)"},
};

// The adapter is one port whichever base is chosen: opened once, kept.
constexpr BackendKind kKinds[] = {
    {kPpdevBackend, false, kPpdevOptions, OpenPpdev, DescribePpdev},
    {kSimulatedBackend, true, kSimulatedOptions, OpenSimulated, DescribeSimulated},
    {"ftdi", true, kFtdiOptions, OpenFtdi, DescribeFtdi},
};

// The option that chooses `kind`, or null for the default row.
const BackendOption* Selecting(const BackendKind& kind) {
  for (const auto& option : kind.options) {
    if (option.selects) return &option;
  }
  return nullptr;
}

template <typename Match>
const BackendOption* Find(Match match, const BackendKind** kind) {
  // The first match in table order wins, so a flag or keyword must be unique across the rows. The
  // caller's kind is written on a match only; after a null result it holds what it held before.
  for (const auto& k : kKinds) {
    for (const auto& option : k.options) {
      if (!match(option)) continue;
      if (kind) *kind = &k;
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const BackendKind> BackendKinds() {
  return kKinds;
}

const BackendKind* FindBackend(std::string_view name) {
  for (const auto& kind : kKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

const BackendOption* FindBackendOption(std::string_view flag, const BackendKind** kind) {
  return Find([&](const BackendOption& o) { return o.flag == flag; }, kind);
}

const BackendOption* FindBackendKeyword(std::string_view keyword, const BackendKind** kind) {
  return Find([&](const BackendOption& o) { return o.keyword == keyword; }, kind);
}

// The table's order, not the order given, decides the row, and the other options are then judged
// against it. --simulate with --ftdi chooses the ftdi row and is refused as "--ftdi excludes
// --simulate"; --ftdi-pins alone leaves the ppdev row chosen and is refused as "--ftdi-pins goes
// with --ftdi". With nothing given, the result is the ppdev row and no values.
BackendChoice ChooseBackend(const std::vector<GivenBackendOption>& given) {
  BackendChoice choice;
  const auto refuse = [&](std::string why) {
    // Sets the Failure part alone: a refused choice still carries the default name and no values,
    // so the failure must be looked at first.
    static_cast<Failure&>(choice) = BadInput(std::move(why));
    return choice;
  };
  // The row chosen: the last in the table whose choosing option was given.
  const BackendKind* chosen = FindBackend(kPpdevBackend);
  for (const auto& kind : kKinds) {
    for (const auto& g : given) {
      if (g.kind == &kind && g.option->selects) chosen = &kind;
    }
  }
  std::string others;
  for (const auto& g : given) {
    if (g.kind == chosen) continue;
    // Null for the ppdev row, which no option chooses: --device beside --simulate is therefore
    // listed as excluded, not told which option it goes with.
    const BackendOption* needs = Selecting(*g.kind);
    if (needs && !g.option->selects)
      return refuse(std::string(g.option->flag) + " goes with " + std::string(needs->flag));
    others += (others.empty() ? "" : " and ") + std::string(g.option->flag);
  }
  // Selecting cannot give null here: while the ppdev row is chosen, no given option selects, so an
  // option of another row has already been refused in the loop.
  if (!others.empty()) return refuse(std::string(Selecting(*chosen)->flag) + " excludes " + others);
  choice.name = std::string(chosen->name);
  // The last value given for an option counts; a switch travels as "".
  for (const auto& g : given) choice.values[std::string(g.option->keyword)] = g.value;
  return choice;
}

Failure CheckBackendValue(const BackendOption& option, const std::string& value) {
  const std::string flag(option.flag);
  if (option.value == OptionValue::Required && value.empty())
    return BadInput(flag + " needs a value, not an empty one");
  if (option.kind == OptionKind::Integer && !value.empty()) {
    // Nine digits fit even a 32-bit long, so std::stol cannot overflow. Other text, such as 12ms
    // or -5, becomes -1, which falls below the range as long as the option's low is 0 or more.
    const bool digits =
        value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos;
    const long n = digits ? std::stol(value) : -1;
    if (n < option.low || n > option.high) {
      return BadInput(flag + " " + QuotedLine(value) + " must be a number from " +
                      std::to_string(option.low) + " to " + std::to_string(option.high));
    }
  }
  return option.check ? option.check(value) : Failure{};
}

}  // namespace qv
