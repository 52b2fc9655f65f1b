#include "support/fake_ppdev.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace qv::test {
namespace {

std::string Name(unsigned long request) {
  switch (request) {
    case PPEXCL: return "PPEXCL";
    case PPCLAIM: return "PPCLAIM";
    case PPRELEASE: return "PPRELEASE";
    case PPWCONTROL: return "PPWCONTROL";
    case PPRSTATUS: return "PPRSTATUS";
    default: return "other";
  }
}

}  // namespace

FakeKernel* kernel = nullptr;

const PpdevSystem kFake{
    [](const char* path, int) {
      kernel->calls.push_back(std::string("open ") + path);
      return 42;
    },
    [](int fd, unsigned long request, void* argument) {
      EXPECT_EQ(fd, 42);
      kernel->calls.push_back(Name(request));
      if (request == kernel->fail_request) {
        errno = kernel->fail_errno;
        return -1;
      }
      if (request == PPWCONTROL)
        kernel->control_writes.push_back(*static_cast<unsigned char*>(argument));
      if (request == PPRSTATUS) *static_cast<unsigned char*>(argument) = kernel->status;
      return 0;
    },
    [](int fd) {
      kernel->calls.push_back("close " + std::to_string(fd));
      return 0;
    }};

}  // namespace qv::test
