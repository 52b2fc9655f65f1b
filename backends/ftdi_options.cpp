/*
 * Parses the texts that say which FTDI adapter to open and which of its pins carry the signals.
 * FtdiDescription::Parse tries the text without a channel letter and then whole, both through
 * ParseForm, which chooses a form by the first field and the number of fields. FtdiPins::Parse
 * applies comma-separated pairs over the default pins and checks last that they differ. Bad input
 * comes back in the Failure part of the result.
 */
#include "backends/ftdi_options.h"

#include <sstream>
#include <vector>

#include "device/text_file.h"

namespace qv {
namespace {

// Empty fields are kept and there is at least one, so f[0] exists for the caller: "s:" gives "s"
// and "".
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t colon; (colon = text.find(':', at)) != std::string::npos; at = colon + 1) {
    fields.push_back(text.substr(at, colon - at));
  }
  fields.push_back(text.substr(at));
  return fields;
}

// A number as libftdi reads one (strtoul base 0: 0x hex, leading 0 octal,
// else decimal), at most `high`.
bool Number(const std::string& text, unsigned long high, unsigned long& value) {
  if (text.empty() || text.size() > 10) return false;
  int base = 10;
  std::size_t from = 0;
  // "0x" alone is too short for this branch; it goes on as octal, where the x is refused. A single
  // "0" stays decimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    from = 2;
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    from = 1;
  }
  value = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : 99;
    // The 99 of a non-digit exceeds every base, so one test refuses both a stray character and a
    // digit too large for the base.
    if (d >= base) return false;
    value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    // Checked at each digit, so the value cannot overflow: with a limit of 0xFFFF the next step
    // reaches at most 65535 * 16 + 15.
    if (value > high) return false;
  }
  return true;
}

// Parses `text` without a channel suffix; empty when it is a description.
std::string ParseForm(const std::string& text, FtdiDescription& d) {
  if (text.empty()) {
    d.form = FtdiDescription::Form::First;
    return {};
  }
  const auto f = Fields(text);
  // The zeros matter: an INDEX left out stays 0, the first such adapter.
  unsigned long n[3] = {};
  if (f[0] == "i" && (f.size() == 3 || f.size() == 4)) {
    if (!Number(f[1], 0xFFFF, n[0]) || !Number(f[2], 0xFFFF, n[1]))
      return "VID and PID are numbers up to 0xFFFF";
    if (f.size() == 4 && !Number(f[3], 0xFFFF, n[2]))
      return "INDEX is a number (0 for the first such adapter)";
    d.form = FtdiDescription::Form::Ids;
    d.vendor = static_cast<int>(n[0]);
    d.product = static_cast<int>(n[1]);
    d.index = static_cast<unsigned>(n[2]);
    return {};
  }
  // Vendor and product stay unset here, which makes OpenAttempts try both product IDs.
  if (f[0] == "s" && f.size() == 2) {
    if (f[1].empty()) return "s: needs a serial number";
    d.form = FtdiDescription::Form::Serial;
    d.serial = f[1];
    return {};
  }
  // The 3 added below counts the colons: in "s:0x0403:0x6010:B" the serial starts at 1 + 6 + 6 + 3
  // = 16. Three fields match no form, so a serial number with a colon needs VID and PID before it.
  if (f[0] == "s" && f.size() >= 4) {
    if (!Number(f[1], 0xFFFF, n[0]) || !Number(f[2], 0xFFFF, n[1]))
      return "VID and PID are numbers up to 0xFFFF";
    // libftdi takes the rest as the serial number, colons and all.
    d.serial = text.substr(f[0].size() + f[1].size() + f[2].size() + 3);
    if (d.serial.empty()) return "s:VID:PID: needs a serial number";
    d.form = FtdiDescription::Form::Serial;
    d.vendor = static_cast<int>(n[0]);
    d.product = static_cast<int>(n[1]);
    return {};
  }
  if (f[0] == "d" && f.size() == 2) {
    const auto slash = f[1].find('/');
    // The npos test must come first, as npos + 1 wraps to 0 and the second substr would take the
    // whole field.
    if (slash == std::string::npos || !Number(f[1].substr(0, slash), 255, n[0]) ||
        !Number(f[1].substr(slash + 1), 255, n[1])) {
      return "d: needs the USB bus and device numbers, as lsusb shows them (d:001/005)";
    }
    d.form = FtdiDescription::Form::BusDevice;
    d.bus = static_cast<unsigned>(n[0]);
    d.device = static_cast<unsigned>(n[1]);
    return {};
  }
  return std::string("it is none of ") + kFtdiForms;
}

}  // namespace

FtdiDescription::Parsed FtdiDescription::Parse(const std::string& text) {
  Parsed parsed;
  FtdiDescription& d = parsed.description;
  d.text = text;
  // A channel at the end, when what stands before it is a description by
  // itself ("s:0x0403:0x6010:B" is the adapter whose serial number is B).
  if (text.size() >= 2 && text[text.size() - 2] == ':') {
    // Clearing bit 0x20 makes a lowercase letter uppercase, so ":b" is the first adapter on
    // channel B.
    const char c = static_cast<char>(text.back() & ~0x20);
    if ((c == 'A' || c == 'B') && ParseForm(text.substr(0, text.size() - 2), d).empty()) {
      d.channel = c;
      return parsed;
    }
  }
  // The second try starts afresh, whatever the refused one wrote; the reset also clears the text,
  // so it is set again.
  d = FtdiDescription{};
  d.text = text;
  if (const std::string problem = ParseForm(text, d); !problem.empty()) {
    static_cast<Failure&>(parsed) = BadInput("FTDI adapter " + QuotedLine(text) + ": " + problem);
    return parsed;
  }
  return parsed;
}

FtdiPins::Parsed FtdiPins::Parse(const std::string& text) {
  Parsed parsed;
  FtdiPins& p = parsed.pins;
  // A refusal puts the default pins back, so no half-applied assignment reaches the caller.
  const auto refuse = [&](std::string why) {
    static_cast<Failure&>(parsed) = BadInput(std::move(why));
    parsed.pins = FtdiPins{};
    return parsed;
  };
  std::istringstream in(text);
  std::string named;  // the signals given so far, each once
  for (std::string item; std::getline(in, item, ',');) {
    const auto eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    // An item without '=' has an empty value and is refused here too, as is "sclk=10" for its two
    // characters.
    if (value.size() != 1 || value[0] < '0' || value[0] > '7') {
      return refuse("pin " + QuotedLine(item) +
                    ": give a signal and an adapter pin 0..7, e.g. sclk=0");
    }
    const int n = value[0] - '0';
    if (name == "sclk")
      p.sclk = n;
    else if (name == "mosi")
      p.mosi = n;
    else if (name == "miso")
      p.miso = n;
    else if (name == "cs")
      p.cs = n;
    else {
      return refuse("pin " + QuotedLine(item) + ": the signals are sclk, mosi, miso and cs");
    }
    // The commas around both sides make whole names match: after "sclk,cs" a second cs finds
    // ",cs,".
    if (("," + named + ",").find("," + name + ",") != std::string::npos) {
      return refuse("pins " + QuotedLine(text) + ": " + name + " is given twice");
    }
    named += (named.empty() ? "" : ",") + name;
  }
  // Tested after the loop, since a swap of two pins may share one halfway. Pins 0, 0, 2 and 3 give
  // 1 | 1 | 4 | 8 = 13, three bits, and are refused.
  const int used = 1 << p.sclk | 1 << p.mosi | 1 << p.miso | 1 << p.cs;
  if (__builtin_popcount(used) != 4) {
    return refuse("pins " + QuotedLine(text) + ": each signal needs a pin of its own");
  }
  return parsed;
}

}  // namespace qv
