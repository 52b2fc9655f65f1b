#pragma once
// Which Host a request may name for the web door: a name of this server, so
// that a page of another site whose name was pointed at this machine (DNS
// rebinding) is refused. The names are the address the connection came in
// on, the loopback names when that address is loopback, the machine's own
// names and those the user configured (--http-host).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::server {

// `text` with A..Z made a..z: host names and header field names compare so.
std::string AsciiLower(std::string_view text);

class WebHosts {
 public:
  // `names`: host names without a port (the machine's, the user's).
  explicit WebHosts(const std::vector<std::string>& names);

  // Whether the Host header `host` names this server, for a connection that
  // came in on `local_address` (numeric, IPv6 without brackets) and `port`.
  // A name may come with that port or with none.
  bool Names(std::string_view host, std::string_view local_address, std::uint16_t port) const;

 private:
  std::vector<std::string> names_;  // lower case
};

// The machine's host names a browser may use: gethostname's, and its mDNS
// name (NAME.local) when `mdns`.
std::vector<std::string> MachineNames(bool mdns);

}  // namespace qv::server
