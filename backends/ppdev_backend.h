#pragma once
// The real port on Linux: one ppdev device, claimed exclusively for as long
// as the backend lives. Control writes and status reads pass as raw register
// values (the kernel does not invert them).

#include <memory>
#include <string>

#include "link/port_error.h"
#include "link/port_io.h"

namespace qv {

// The system calls the backend makes; tests put fakes here.
struct PpdevSystem {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*close)(int fd);
};
const PpdevSystem& RealPpdevSystem();

class PpdevBackend : public PortBackend {
 public:
  // Opens `device` (e.g. /dev/parport0) to serve the port at `base`.
  // Throws PortError naming the port, the cause and the fix.
  static std::unique_ptr<PpdevBackend> Open(std::uint16_t base, const std::string& device,
                                            const PpdevSystem& system = RealPpdevSystem());
  // Finds the device for `base` through /proc first.
  static std::unique_ptr<PpdevBackend> OpenBase(std::uint16_t base);
  ~PpdevBackend() override;

  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;
  Failure Fault() const override { return fault_; }
  const std::string& Device() const { return device_; }

 private:
  PpdevBackend(std::uint16_t base, std::string device, int fd, const PpdevSystem& system)
      : base_(base), device_(std::move(device)), fd_(fd), sys_(system) {}
  void Failed(const char* what);
  bool Control(unsigned long request, unsigned char* byte) {
    return sys_.ioctl(fd_, request, byte) == 0;
  }

  std::uint16_t base_;
  std::string device_;
  int fd_;
  const PpdevSystem& sys_;
  Failure fault_;
};

// The message for an open/claim failure with errno `error`; `step` is what
// failed ("open", "exclusive access", "claim").
std::string PpdevErrorMessage(std::uint16_t base, const std::string& device,
                              const std::string& step, int error);
std::string NoParportMessage(std::uint16_t base, const std::string& known_bases);

}  // namespace qv
