#pragma once
// What the server says it is: *IDN?'s four fields, which the web pages and
// the LXI identification document repeat.

#include <string>

namespace qv::server {

struct Identity {
  std::string manufacturer = "QV4183";
  std::string model = "qv4183-server";
  std::string serial = "0";
  std::string firmware = QV_VERSION;
  std::string Idn() const { return manufacturer + "," + model + "," + serial + "," + firmware; }
};

}  // namespace qv::server
