#include "support/fake_ftdi.h"

namespace qv::test {

FakeFtdi* ftdi = nullptr;

const FtdiSystem kFakeFtdi{
    [] { return static_cast<void*>(ftdi); },
    [](void*, const char* description) {
      ftdi->calls.push_back(std::string("open ") + description);
      return ftdi->open_code;
    },
    [](void*, unsigned char mask, unsigned char mode) {
      ftdi->calls.push_back("bitmode");
      ftdi->mask = mask;
      ftdi->mode = mode;
      return 0;
    },
    [](void*, int) {
      ftdi->calls.push_back("baudrate");
      return 0;
    },
    [](void*, const unsigned char* data, int size) {
      ftdi->calls.push_back("write");
      if (ftdi->fail_write_after-- == 0) return -666;
      ftdi->transfer_sizes.push_back(size);
      const auto& p = ftdi->pins;
      for (int i = 0; i < size; ++i) {
        const std::uint8_t levels = data[i];
        ftdi->written.push_back(levels);
        // The pins are sampled just before the new levels go out.
        const bool miso = ftdi->chip_attached ? ftdi->chip.Miso() : true;
        ftdi->pending.push_back(static_cast<std::uint8_t>((levels & ~(1 << p.miso)) | (miso ? 1 << p.miso : 0)));
        if (ftdi->chip_attached) {
          ftdi->chip.SetPins(!(levels & 1 << p.cs), levels & 1 << p.sclk, levels & 1 << p.mosi);
        }
      }
      return size;
    },
    [](void*, unsigned char* data, int size) {
      ftdi->calls.push_back("read");
      const int n = std::min<int>(size, static_cast<int>(ftdi->pending.size()));
      std::copy(ftdi->pending.begin(), ftdi->pending.begin() + n, data);
      ftdi->pending.erase(ftdi->pending.begin(), ftdi->pending.begin() + n);
      return n;
    },
    [](void*) { return "fake ftdi error"; },
    [](void*) { ftdi->calls.push_back("close"); },
};

}  // namespace qv::test
