#include "support/emulated_adapter.h"

#include <cstdio>

namespace qv::test {
namespace {

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// The seam's calls, one for one, on the emulator.
class EmulatedSystem final : public FtdiSystem {
 public:
  explicit EmulatedSystem(EmulatedAdapter& a) : a_(a), e_(a.emulator) {}
  ~EmulatedSystem() override {
    if (e_.IsOpen()) Log("close"), e_.usb_close();
  }

  int SetInterface(ftdi_interface interface) override {
    Log("set_interface " + std::to_string(interface));
    return e_.set_interface(interface);
  }
  int OpenDescIndex(int vendor, int product, const char* serial, unsigned index) override {
    Log("open " + Hex(static_cast<unsigned>(vendor), 4) + ":" +
        Hex(static_cast<unsigned>(product), 4) + " " + (serial ? serial : "-") + " " +
        std::to_string(index));
    return e_.usb_open_desc_index(vendor, product, nullptr, serial, index);
  }
  int OpenBusAddress(std::uint8_t bus, std::uint8_t address) override {
    // The emulated bus has no addresses: no device is found at any.
    Log("open d:" + std::to_string(bus) + "/" + std::to_string(address));
    return -3;
  }
  ftdi_chip_type ChipType() const override { return e_.type(); }
  int MaxPacketSize() const override { return e_.MaxPacketSize(); }
  int SetReadChunkSize(unsigned size) override {
    Log("read_chunksize " + std::to_string(size));
    return e_.read_data_set_chunksize(size);
  }
  int Purge() override {
    Log("purge");
    return e_.usb_purge_buffers();
  }
  int SetLatencyTimer(unsigned char ms) override {
    Log("set_latency_timer " + std::to_string(ms));
    return e_.set_latency_timer(ms);
  }
  int SetBitmode(unsigned char mask, unsigned char mode) override {
    Log("set_bitmode " + Hex(mask, 2) + " " + std::to_string(mode));
    return e_.set_bitmode(mask, mode);
  }
  int SetBaudrate(int baudrate) override {
    Log("set_baudrate " + std::to_string(baudrate));
    return e_.set_baudrate(baudrate);
  }
  int WriteData(const unsigned char* data, int size) override {
    Log("write " + std::to_string(size));
    return e_.write_data(data, size);
  }
  int ReadData(unsigned char* data, int size) override {
    Log("read " + std::to_string(size));
    return e_.read_data(data, size);
  }
  std::string Error() const override {
    const char* text = e_.get_error_string();
    return text ? text : "";
  }

 private:
  void Log(std::string call) { a_.calls.push_back(std::move(call)); }

  EmulatedAdapter& a_;
  FtdiEmulator& e_;
};

}  // namespace

EmulatedAdapter::EmulatedAdapter(std::vector<EmulatedUsbDevice> bus, FtdiPins p)
    : emulator(std::move(bus)), pins(p) {
  emulator.WatchOutputs([this](std::uint8_t outputs, std::int64_t time_ns) {
    output_changes.emplace_back(outputs, time_ns);
    if (!board_attached_) return;
    chip.SetPins(!(outputs & 1 << pins.cs), outputs & 1 << pins.sclk, outputs & 1 << pins.mosi);
  });
  // Every input but MISO is left to the chip's pull-ups.
  emulator.AttachInputs([this](std::uint8_t, std::int64_t) {
    return static_cast<std::uint8_t>(chip.Miso() ? 0xFF : ~(1 << pins.miso));
  });
}

FtdiFactory EmulatedAdapter::Factory() {
  return [this] { return std::unique_ptr<FtdiSystem>(new EmulatedSystem(*this)); };
}

}  // namespace qv::test
