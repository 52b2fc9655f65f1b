// qv4183ctl: every panel action from the command line.

#include <iostream>

#include "cli/ctl.h"
#include "device/output_path.h"

int main(int argc, char** argv) {
  // Standard output sent to a file beyond the size limit is lost output (exit 1), not the end.
  qv::IgnoreFileSizeSignal();
  return qv::ctl::Main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
