#pragma once
// The board's web pages as text: the LXI identification document (XML)
// and the welcome page (HTML). Everything a peer could have chosen (the
// Host it asked for) is escaped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/identity.h"

namespace qv::server {

// Text as HTML and XML hold it, in an element or a quoted attribute.
std::string HtmlEscaped(std::string_view text);

// What does not change while the server runs.
struct SiteFacts {
  Identity identity;
  std::string hostname;  // the machine's name
  std::string board;     // "LPT1 0x378, simulated QV4183, delay count 1"
  std::uint16_t scpi_port = 0;
  std::uint16_t http_port = 80;
  bool vxi11 = false;
  bool secret = false;  // clients must send the secret
};

// What the welcome page shows of now.
struct BoardNow {
  std::string check;       // the board check's verdict, or why it did not run
  std::string lock_owner;  // empty: nobody holds the lock
};

// `host`: the address the client reached us at, as its Host header says.
std::string LxiIdentification(const SiteFacts& facts, const std::string& host);
std::string WelcomePage(const SiteFacts& facts, const BoardNow& now, const std::string& host);

// The host part of a Host header ("10.0.0.5:8080", "[::1]:80", "bench"):
// `fallback` when it is empty or holds anything but a host name or address.
std::string HostOf(const std::string& header, const std::string& fallback);

}  // namespace qv::server
