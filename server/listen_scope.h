#pragma once
// Where a --listen address can be reached: the network interface that holds
// it and its IP family. A wildcard address is every interface; what is
// published about the server (DNS-SD) goes no further than that.

#include <string>

namespace qv::server {

struct ListenScope {
  unsigned interface = 0;  // its index; 0: every interface
  std::string name;        // "eth0"; empty for every interface
  int family = 0;          // AF_INET or AF_INET6; AF_UNSPEC (0): both
};

// The scope of the host part of --listen ("0.0.0.0", "192.168.1.20",
// "::1", "localhost"). An address no interface holds is taken as every
// interface.
ListenScope ScopeOf(const std::string& host);

}  // namespace qv::server
