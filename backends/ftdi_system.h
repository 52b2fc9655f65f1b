#pragma once
// The libftdi calls the FTDI backend makes, on one libftdi context. The real
// one wraps libftdi; tests put an emulated adapter here. Every call returns
// what libftdi's returns, and Error() is libftdi's text for the last failure (empty when it
// has none).

#include <libftdi1/ftdi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class FtdiSystem {
 public:
  virtual ~FtdiSystem() = default;                         // closes the adapter if it is open
  virtual int SetInterface(ftdi_interface interface) = 0;  // before opening
  virtual int OpenDescIndex(int vendor, int product, const char* serial, unsigned index) = 0;
  virtual int OpenBusAddress(std::uint8_t bus, std::uint8_t address) = 0;
  // What libftdi made of the open adapter's device descriptor, and the size
  // of its bulk packets (512 at high speed, 64 behind a full-speed hub).
  virtual ftdi_chip_type ChipType() const = 0;
  virtual int MaxPacketSize() const = 0;
  // The size of the USB transfers a read asks for; a transfer ends early
  // only at a short packet, which the chip sends when its latency timer expires.
  virtual int SetReadChunkSize(unsigned size) = 0;
  // Empties the chip's FIFOs and libftdi's read buffer.
  virtual int Purge() = 0;
  virtual int SetLatencyTimer(unsigned char milliseconds) = 0;
  virtual int SetBitmode(unsigned char mask, unsigned char mode) = 0;
  virtual int SetBaudrate(int baudrate) = 0;
  virtual int WriteData(const unsigned char* data, int size) = 0;
  virtual int ReadData(unsigned char* data, int size) = 0;
  virtual std::string Error() const = 0;
};

// Makes a context for one adapter; null when libftdi cannot start.
using FtdiFactory = std::function<std::unique_ptr<FtdiSystem>()>;
std::unique_ptr<FtdiSystem> NewLibftdi();

}  // namespace qv
