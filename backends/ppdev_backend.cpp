/*
 * Serves a parallel port's registers through ppdev ioctls. Open goes through opening, exclusive
 * mode, claim and a write of the idle control value; if a step fails it undoes the earlier ones
 * and throws. After that, Write and Read do not throw on a device error: Failed stores it, and the
 * caller has to ask Fault(). System calls go through a PpdevSystem table that the backend holds by
 * reference, so the table must outlive it.
 */
#include "backends/ppdev_backend.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backends/parport_lookup.h"
#include "link/hex_text.h"
#include "link/lpt_lines.h"

namespace qv {
namespace {

int RealOpen(const char* path, int flags) {
  return ::open(path, flags);
}
int RealIoctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}
int RealClose(int fd) {
  return ::close(fd);
}

}  // namespace

const PpdevSystem& RealPpdevSystem() {
  // Lives until the program ends, as the backends that keep a reference to it need.
  static const PpdevSystem real{RealOpen, RealIoctl, RealClose};
  return real;
}

std::string NoParportMessage(std::uint16_t base, const std::string& known_bases) {
  return "No parallel port at base " + HexPort(base) +
         ": no /dev/parportN has that base (the kernel knows: " + known_bases +
         "). Load the parallel-port driver (sudo modprobe parport_pc ppdev), check the card's base "
         "address, or name the device with --device /dev/parportN.";
}

// The remedy depends on the errno value alone; the step only appears in the text. EBUSY from
// "claim", for instance, gives the advice to close the other program or unload lp.
std::string PpdevErrorMessage(std::uint16_t base, const std::string& device,
                              const std::string& step, int error) {
  std::string message = "Port " + HexPort(base) + " on " + device + ": " + step + " failed (" +
                        std::strerror(error) + "). ";
  if (error == EACCES || error == EPERM) {
    message +=
        "Your user may not use the port: add it to the lp group (sudo usermod -aG lp $USER), "
        "then log in again.";
  } else if (error == ENOENT || error == ENXIO || error == ENODEV) {
    message +=
        "The device is missing: load the ppdev module (sudo modprobe ppdev) and check the name.";
  } else if (error == EBUSY) {
    message +=
        "Another program holds the port (the printer driver lp, or a second copy of this "
        "tool): close it or unload lp (sudo modprobe -r lp).";
  } else {
    message += "Check that " + device + " is a parallel-port device served by ppdev.";
  }
  return message;
}

std::unique_ptr<PpdevBackend> PpdevBackend::OpenBase(std::uint16_t base) {
  const auto device = FindParportDevice(base);
  // No system call reports this case, so ENODEV is supplied as the error number.
  if (!device) throw PortError(NoParportMessage(base, KnownParportBases()), ENODEV);
  return Open(base, *device);
}

std::unique_ptr<PpdevBackend> PpdevBackend::Open(std::uint16_t base, const std::string& device,
                                                 const PpdevSystem& sys) {
  const int fd = sys.open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw PortError(PpdevErrorMessage(base, device, "open", error), error);
  }
  auto fail = [&](const char* step, bool claimed) {
    // Saved first, because the release and the close below may overwrite errno.
    const int error = errno;
    if (claimed) sys.ioctl(fd, PPRELEASE, nullptr);
    sys.close(fd);
    return PortError(PpdevErrorMessage(base, device, step, error), error);
  };
  // Must come before the claim: ppdev refuses the exclusive request once the port is claimed.
  if (sys.ioctl(fd, PPEXCL, nullptr) != 0) throw fail("exclusive access", false);
  if (sys.ioctl(fd, PPCLAIM, nullptr) != 0) throw fail("claim", false);
  // Claiming loads the kernel's own initial control value (0x0C: select on,
  // clock and data pins high). Put the lines back at rest, where every
  // transaction expects to find them.
  unsigned char rest = lpt::kIdle;
  if (sys.ioctl(fd, PPWCONTROL, &rest) != 0) throw fail("control write", true);
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<PpdevBackend>(new PpdevBackend(base, device, fd, sys));
}

PpdevBackend::~PpdevBackend() {
  // The release needs the descriptor still open, so it precedes the close.
  sys_.ioctl(fd_, PPRELEASE, nullptr);
  sys_.close(fd_);
}

void PpdevBackend::Failed(const char* what) {
  // Later failures are dropped, so Fault() keeps naming the first one.
  if (!fault_.Failed()) {
    // Copied before the message is built, since those calls may change errno.
    const int number = errno;
    fault_ = {"Port " + HexPort(base_) + " on " + device_ + ": " + what + " failed (" +
                  std::strerror(number) + "); the device may have gone away.",
              number};
  }
}

void PpdevBackend::Write(std::uint16_t port, std::uint16_t value) {
  // Only the low byte reaches the register: 0x1FF is sent as 0xFF.
  unsigned char byte = static_cast<unsigned char>(value);
  if (port == base_ + lpt::kControlOffset) {
    if (!Control(PPWCONTROL, &byte)) Failed("control write");
  } else if (port == base_) {
    if (!Control(PPWDATA, &byte)) Failed("data write");
  }
}

std::uint16_t PpdevBackend::Read(std::uint16_t port) {
  // A port outside the three registers handled here reads as 0xFF, without a system call.
  unsigned char byte = 0xFF;
  if (port == base_ + lpt::kStatusOffset) {
    if (!Control(PPRSTATUS, &byte)) Failed("status read");
  } else if (port == base_ + lpt::kControlOffset) {
    if (!Control(PPRCONTROL, &byte)) Failed("control read");
  } else if (port == base_) {
    if (!Control(PPRDATA, &byte)) Failed("data read");
  }
  return byte;
}

}  // namespace qv
