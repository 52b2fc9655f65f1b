/*
 * Finds the interface that holds a listen address by parsing the host as IPv4, then as IPv6, and
 * comparing it with the addresses getifaddrs lists. The first match ends the search. A wildcard, a
 * host that does not parse or a failed lookup leaves the interface at 0.
 */
#include "server/listen_scope.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace qv::server {

namespace {

bool SameAddress(const sockaddr* a, const in_addr* v4, const in6_addr* v6) {
  if (a->sa_family == AF_INET && v4)
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr == v4->s_addr;
  if (a->sa_family == AF_INET6 && v6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, v6, sizeof *v6) == 0;
  return false;
}

}  // namespace

ListenScope ScopeOf(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  ListenScope scope;
  // inet_pton reads numeric addresses only, so the name is replaced first.
  const std::string text = host == "localhost" ? "127.0.0.1" : host;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    scope.family = AF_INET;
    if (v4.s_addr == htonl(INADDR_ANY)) return scope;
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    // "::" takes IPv4 too unless the system makes IPv6 sockets v6-only.
    if (IN6_IS_ADDR_UNSPECIFIED(&v6)) return scope;
    scope.family = AF_INET6;
  } else {
    return scope;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return scope;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An entry without an address has a null ifa_addr.
    if (!i->ifa_addr || !SameAddress(i->ifa_addr, scope.family == AF_INET ? &v4 : nullptr,
                                     scope.family == AF_INET6 ? &v6 : nullptr))
      continue;
    scope.interface = ::if_nametoindex(i->ifa_name);
    // Index 0 means the lookup failed; the name then stays empty to agree with it.
    if (scope.interface) scope.name = i->ifa_name;
    break;
  }
  ::freeifaddrs(list);
  return scope;
}

}  // namespace qv::server
