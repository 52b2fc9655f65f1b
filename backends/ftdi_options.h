#pragma once
// What the user says about an FTDI adapter: which one (and which channel),
// and which of its pins carry which signal. Both are checked before
// anything is opened.

#include <cstdint>
#include <string>

#include "link/failure.h"

namespace qv {

// Which adapter pin (ADBUS0..7) carries which signal.
struct FtdiPins {
  int sclk = 0, mosi = 1, miso = 2, cs = 3;
  // "sclk=0,mosi=1,miso=2,cs=3"; the Failure (bad input) for a bad text.
  struct Parsed;
  static Parsed Parse(const std::string& text);
  std::uint8_t OutputMask() const {
    return static_cast<std::uint8_t>(1 << sclk | 1 << mosi | 1 << cs);
  }
};
struct FtdiPins::Parsed : Failure {
  FtdiPins pins;
};

inline constexpr int kFtdiVendor = 0x0403;
inline constexpr int kFt232hProduct = 0x6014;
inline constexpr int kFt2232hProduct = 0x6010;  // also the older FT2232C/D

// An adapter as it is named: libftdi's forms (i:VID:PID, i:VID:PID:INDEX,
// s:VID:PID:SERIAL, d:BUS/DEV), s:SERIAL for the FT232H or FT2232H with that
// serial number, or nothing for the first of those found; ":A" or ":B" at
// the end chooses a channel of an FT2232H ("s:FT4XYZ:B", ":B").
struct FtdiDescription {
  enum class Form { First, Ids, Serial, BusDevice };
  Form form = Form::First;
  int vendor = 0, product = 0;  // 0: the FT232H's, then the FT2232H's
  unsigned index = 0;
  std::string serial;
  unsigned bus = 0, device = 0;
  char channel = 'A';
  std::string text;  // as given

  // The Failure (bad input) names what is wrong.
  struct Parsed;
  static Parsed Parse(const std::string& text);
};
struct FtdiDescription::Parsed : Failure {
  FtdiDescription description;
};

// The forms, for messages and --help.
inline constexpr const char* kFtdiForms =
    "i:VID:PID, i:VID:PID:INDEX, s:SERIAL, s:VID:PID:SERIAL or d:BUS/DEV, with :A or :B after it "
    "for a "
    "channel of an FT2232H";

}  // namespace qv
