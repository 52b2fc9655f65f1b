#pragma once
// How the link uses the parallel port's registers, and what each register
// bit means at the board's connector. Everything that turns register values
// into pin levels (the simulated port, the waveform writer, the decoder, a
// recorder that answers reads) does it through the pin table below.

#include <array>
#include <cstdint>
#include <string_view>

namespace qv::lpt {

inline constexpr std::int16_t kStatusOffset = 1;   // only ever read
inline constexpr std::int16_t kControlOffset = 2;  // only ever written

// Control register bits as the link drives them (bit 2 and 7..4 stay 0).
inline constexpr std::int16_t kClockAtRest = 1;  // cleared: first half of a pulse
inline constexpr std::int16_t kDataZero = 2;     // set: data level '0'
inline constexpr std::int16_t kSelect = 8;

// The only values the link writes to the control register.
inline constexpr std::int16_t kResetLow = 0;      // first half of the reset pulse
inline constexpr std::int16_t kIdle = 3;          // between transactions
inline constexpr std::int16_t kSelectData1 = 9;   // select on, data '1', clock at rest
inline constexpr std::int16_t kSelectData0 = 11;  // select on, data '0', clock at rest
inline constexpr std::int16_t kPulseWhileReading = 10;

// Status register: bit 7 carries the device output, inverted by the port.
inline constexpr std::int16_t kStatusBusy = 128;
// A status register whose inputs all float high: bit 7 (inverted) reads 0.
inline constexpr std::uint16_t kStatusFloating = 0x7F;

// One register bit and the connector pin it reaches.
struct Pin {
  enum class Register { Control, Status };
  std::string_view signal;  // the SPI signal the board wires to the pin
  int connector_pin;        // DB-25 pin number
  Register reg;
  std::uint8_t mask;
  bool inverted;  // the port inverts between register bit and pin
};

// The standard PC port inverts Strobe, Auto Feed, Select In and Busy.
inline constexpr Pin kSclkPin{"sclk", 1, Pin::Register::Control, kClockAtRest, true};  // Strobe
inline constexpr Pin kMosiPin{"mosi", 14, Pin::Register::Control, kDataZero, true};    // Auto Feed
inline constexpr Pin kCsPin{"cs", 17, Pin::Register::Control, kSelect, true};          // Select In
inline constexpr Pin kMisoPin{"miso", 11, Pin::Register::Status, kStatusBusy, true};   // Busy
inline constexpr std::array<Pin, 4> kPins{kSclkPin, kMosiPin, kCsPin, kMisoPin};
// Ground: connector pins 18 to 25.

// The level (true = high) a register value puts on a pin, or a pin's level
// as the register shows it.
constexpr bool PinLevel(const Pin& pin, std::uint16_t register_value) {
  return ((register_value & pin.mask) != 0) != pin.inverted;
}
constexpr std::uint16_t RegisterBits(const Pin& pin, bool level) {
  return level != pin.inverted ? pin.mask : 0;
}

// Connector levels of the three driven lines for one control value.
struct DrivenLevels {
  bool cs;  // high: deselected (the chip's select is active low)
  bool sclk;
  bool mosi;
  constexpr bool Selected() const { return !cs; }
};
constexpr DrivenLevels LevelsOf(std::uint16_t control) {
  return {PinLevel(kCsPin, control), PinLevel(kSclkPin, control), PinLevel(kMosiPin, control)};
}
// The device output's level from a status value, and a status value whose
// other inputs float high with the device output at `miso`.
constexpr bool MisoLevel(std::uint16_t status) {
  return PinLevel(kMisoPin, status);
}
constexpr std::uint16_t StatusWithMiso(bool miso) {
  return static_cast<std::uint16_t>((kStatusFloating & ~kMisoPin.mask) |
                                    RegisterBits(kMisoPin, miso));
}

constexpr std::int16_t StatusPort(std::int16_t base) {
  return static_cast<std::int16_t>(base + kStatusOffset);
}
constexpr std::int16_t ControlPort(std::int16_t base) {
  return static_cast<std::int16_t>(base + kControlOffset);
}
// A status value below 128 is the bit '1'.
constexpr char StatusBit(std::int16_t status) {
  return status < kStatusBusy ? '1' : '0';
}

}  // namespace qv::lpt
