/*
 * Forwards FtdiSystem calls to libftdi on a single context and hands back the results, so callers
 * judge success themselves and ask Error() for the text. NewLibftdi makes the context and gives it
 * to a Libftdi object, whose destructor closes the adapter and then frees the context.
 */
#include "backends/ftdi_system.h"

namespace qv {
namespace {

class Libftdi final : public FtdiSystem {
 public:
  explicit Libftdi(ftdi_context* c) : c_(c) {}
  ~Libftdi() override {
    ftdi_usb_close(c_);  // nothing to release when it never opened
    ftdi_free(c_);
  }
  // A copy would close and free the same context a second time.
  Libftdi(const Libftdi&) = delete;
  Libftdi& operator=(const Libftdi&) = delete;

  int SetInterface(ftdi_interface interface) override { return ftdi_set_interface(c_, interface); }
  int OpenDescIndex(int vendor, int product, const char* serial, unsigned index) override {
    // The null description leaves that string unchecked; the index picks among the adapters that
    // match the rest.
    return ftdi_usb_open_desc_index(c_, vendor, product, nullptr, serial, index);
  }
  int OpenBusAddress(std::uint8_t bus, std::uint8_t address) override {
    return ftdi_usb_open_bus_addr(c_, bus, address);
  }
  ftdi_chip_type ChipType() const override { return c_->type; }
  int MaxPacketSize() const override { return static_cast<int>(c_->max_packet_size); }
  int SetReadChunkSize(unsigned size) override { return ftdi_read_data_set_chunksize(c_, size); }
  int Purge() override { return ftdi_tcioflush(c_); }
  int SetLatencyTimer(unsigned char milliseconds) override {
    return ftdi_set_latency_timer(c_, milliseconds);
  }
  int SetBitmode(unsigned char mask, unsigned char mode) override {
    return ftdi_set_bitmode(c_, mask, mode);
  }
  int SetBaudrate(int baudrate) override { return ftdi_set_baudrate(c_, baudrate); }
  int WriteData(const unsigned char* data, int size) override {
    return ftdi_write_data(c_, data, size);
  }
  int ReadData(unsigned char* data, int size) override { return ftdi_read_data(c_, data, size); }
  std::string Error() const override {
    // libftdi may have no text to give, and a std::string must not be built from a null pointer.
    const char* text = ftdi_get_error_string(c_);
    return text ? text : "";
  }

 private:
  ftdi_context* c_;
};

}  // namespace

std::unique_ptr<FtdiSystem> NewLibftdi() {
  ftdi_context* c = ftdi_new();
  if (!c) return nullptr;
  return std::make_unique<Libftdi>(c);
}

}  // namespace qv
