#include "session/program_options.h"

#include <filesystem>

#include "backends/ftdi_backend.h"

namespace qv {
namespace {

struct ValueOption {
  const char* name;
  std::string SessionOptions::*field;
};
constexpr ValueOption kValueOptions[] = {
    {"--device", &SessionOptions::device},
    {"--trace", &SessionOptions::trace_path},
    {"--vcd", &SessionOptions::vcd_path},
};

}  // namespace

OptionTaken TakeSessionOption(const std::vector<std::string>& args, std::size_t& i,
                              SessionOptions& options, std::string& error) {
  const std::string& arg = args[i];
  if (arg == "--simulate") {
    options.simulate = true;
    return OptionTaken::Yes;
  }
  if (arg == "--ftdi" || arg.rfind("--ftdi=", 0) == 0) {
    // The description is optional: --ftdi=DESC, or a following word in
    // libftdi's forms (i:, s:, d:).
    std::string description = arg == "--ftdi" ? std::string() : arg.substr(7);
    if (arg == "--ftdi" && i + 1 < args.size() && args[i + 1].size() > 2 && args[i + 1][1] == ':' &&
        (args[i + 1][0] == 'i' || args[i + 1][0] == 's' || args[i + 1][0] == 'd')) {
      description = args[++i];
    }
    options.ftdi = description;
    return OptionTaken::Yes;
  }
  if (arg == "--ftdi-pins" || arg.rfind("--ftdi-pins=", 0) == 0) {
    if (arg == "--ftdi-pins" && i + 1 >= args.size()) {
      error = "--ftdi-pins needs a value";
      return OptionTaken::Bad;
    }
    options.ftdi_pins = arg == "--ftdi-pins" ? args[++i] : arg.substr(12);
    FtdiPins pins;
    if (!FtdiPins::Parse(options.ftdi_pins, pins, error)) return OptionTaken::Bad;
    return OptionTaken::Yes;
  }
  if (arg == "--delay" || arg.rfind("--delay=", 0) == 0) {
    std::string text;
    if (arg == "--delay") {
      if (i + 1 >= args.size()) {
        error = "--delay needs a value";
        return OptionTaken::Bad;
      }
      text = args[++i];
    } else {
      text = arg.substr(8);
    }
    const bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    const long n = digits ? std::stol(text) : 0;
    if (n < 1 || n > SPIDelay) {
      error = "--delay \"" + text + "\" must be a number from 1 to 32767";
      return OptionTaken::Bad;
    }
    options.delay = static_cast<std::int16_t>(n);
    return OptionTaken::Yes;
  }
  for (const auto& option : kValueOptions) {
    const std::string name = option.name;
    if (arg == name) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return OptionTaken::Bad;
      }
      options.*option.field = args[++i];
    } else if (arg.rfind(name + "=", 0) == 0) {
      options.*option.field = arg.substr(name.size() + 1);
    } else {
      continue;
    }
    if ((options.*option.field).empty()) {
      error = name + " needs a value, not an empty one";
      return OptionTaken::Bad;
    }
    return OptionTaken::Yes;
  }
  return OptionTaken::No;
}

std::string CheckSessionOptions(const SessionOptions& options) {
  if (options.simulate && !options.device.empty()) return "--simulate and --device exclude each other";
  if (options.ftdi && (options.simulate || !options.device.empty())) {
    return "--ftdi excludes --simulate and --device";
  }
  if (!options.ftdi_pins.empty() && !options.ftdi) return "--ftdi-pins goes with --ftdi";
  if (!options.trace_path.empty() && !options.vcd_path.empty()) {
    std::error_code ec;
    const bool same = options.trace_path == options.vcd_path ||
                      std::filesystem::equivalent(options.trace_path, options.vcd_path, ec);
    if (same) return "--trace and --vcd name the same file (" + options.vcd_path + ")";
  }
  return {};
}

std::string SessionOptionsHelp() {
  return "  --simulate          a simulated QV4183 on LPT1; LPT2 is an empty port\n"
         "  --device DEV        serve LPT1 (0x378) with this ppdev device, e.g. a PCIe card\n"
         "  --trace FILE        write every port operation to FILE\n"
         "  --vcd FILE          write a waveform of the SPI lines to FILE (VCD; real time to a tenth\n"
         "                      of a delay, or 1 ns per delay pass with QV4183_VCD_TIME=passes)\n"
         "  --delay N           busy-wait passes after each port write, 1..32767 (default 32767)\n"
         "  --ftdi[=DESC]       an FT232H/FT2232H adapter instead of a parallel port (DESC as libftdi\n"
         "                      takes it: i:0x0403:0x6014, s:SERIAL; default the first one found)\n"
         "  --ftdi-pins PINS    its pins, default sclk=0,mosi=1,miso=2,cs=3 (ADBUS0..7)\n";
}

}  // namespace qv
