#pragma once
// A fake kernel behind the ppdev backend's system-call seam: records every
// call, answers status reads, and fails one chosen request on demand.

#include <string>
#include <vector>

#include "backends/ppdev_backend.h"

namespace qv::test {

struct FakeKernel {
  std::vector<std::string> calls;
  std::vector<int> control_writes;
  unsigned char status = 0x7F;
  unsigned long fail_request = 0;  // this request fails with fail_errno
  int fail_errno = 0;
};
// The kernel the fake system calls reach; a test points it at its own.
extern FakeKernel* kernel;
extern const PpdevSystem kFake;

}  // namespace qv::test
