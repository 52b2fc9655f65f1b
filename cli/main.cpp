// qv4183ctl: every panel action from the command line.

#include <iostream>

#include "cli/ctl.h"

int main(int argc, char** argv) {
  return qv::ctl::Main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
