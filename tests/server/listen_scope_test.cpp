// Where the server's --listen address reaches: which interface and family
// the DNS-SD records are published on.

#include "server/listen_scope.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>
#include <vector>

namespace qv::server {
namespace {

// Tells whether some interface of this machine carries the address, so a case that depends on it
// can be left out. The text is parsed into a buffer big enough for IPv6; an IPv4 address fills
// just the first 4 bytes. A failing getifaddrs also gives false.
bool Held(int family, const char* text) {
  unsigned char want[16] = {};
  ::inet_pton(family, text, want);
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
    // An interface entry may have no address at all, and the casts below are valid just for a
    // sockaddr of the family asked for.
    if (!i->ifa_addr || i->ifa_addr->sa_family != family) continue;
    const void* have =
        family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr);
    found = std::memcmp(have, want, family == AF_INET ? 4 : 16) == 0;
  }
  ::freeifaddrs(list);
  return found;
}

TEST(ListenScope, ASpecificAddressIsItsInterfaceAndFamilyAWildcardEveryInterface) {
  const unsigned lo = ::if_nametoindex("lo");
  // if_nametoindex returns 0 when it fails, and 0 is also the index expected for "every
  // interface", so the loopback cases would lose their meaning without this check.
  ASSERT_NE(lo, 0u);
  struct Case {
    const char* host;
    unsigned interface;
    const char* name;
    int family;
  };
  std::vector<Case> cases = {
      {"0.0.0.0", 0, "", AF_INET},  // every interface, IPv4 only
      {"::", 0, "", AF_UNSPEC},     // every interface, both families
      {"127.0.0.1", lo, "lo", AF_INET},
      {"localhost", lo, "lo", AF_INET},
      {"192.0.2.1", 0, "", AF_INET},  // held by no interface: not narrowed
      {"not an address", 0, "", AF_UNSPEC},
  };
  // A machine may run without IPv6, and the loopback interface then has no ::1 to be matched to.
  if (Held(AF_INET6, "::1")) cases.push_back({"::1", lo, "lo", AF_INET6});
  for (const Case& c : cases) {
    const ListenScope scope = ScopeOf(c.host);
    EXPECT_EQ(scope.interface, c.interface) << c.host;
    EXPECT_EQ(scope.name, c.name) << c.host;
    EXPECT_EQ(scope.family, c.family) << c.host;
  }
}

}  // namespace
}  // namespace qv::server
