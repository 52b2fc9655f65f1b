/*
 * Splits host and port text and examines or prints socket addresses, with no state shared between
 * calls. ParseHostPort reports trouble through its returned text and looks up no names. The other
 * functions choose the IPv4 or IPv6 layout by sa_family, so the pointer must refer to a full
 * structure of that family.
 */
#include "remote/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace qv {

std::string ParseHostPort(std::string_view text, std::optional<std::uint16_t> default_port,
                          HostPort& out) {
  // Quotes at most 200 characters of the input, which keeps messages short.
  const std::string shown = "\"" + std::string(text.substr(0, 200)) + "\"";
  std::string_view host = text, port;
  bool has_port = false;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return shown + ": an IPv6 address in [ ] needs its ]";
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return shown + ": after [ADDRESS] comes :PORT";
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    // With several colons and no brackets the port cannot be told from the address: ::1:5025 could
    // be either.
    if (text.find(':') != colon)
      return shown + ": write an IPv6 address in brackets, [ADDRESS]:PORT";
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    has_port = true;
  }
  if (host.empty()) return shown + ": the host is missing";
  if (!has_port && !default_port) return shown + ": needs :PORT";
  // From here on `out` is changed even if the port then proves wrong, so use it only after an
  // empty return.
  out.host = std::string(host);
  out.port = default_port.value_or(0);
  if (has_port) {
    // Up to five digits and nothing else means stoul cannot throw; 65536 to 99999 still get
    // through to the check below.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
      return shown + ": the port must be a number from 0 to 65535";
    }
    const unsigned long n = std::stoul(std::string(port));
    if (n > 65535) return shown + ": the port must be a number from 0 to 65535";
    out.port = static_cast<std::uint16_t>(n);
  }
  return {};
}

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // In host order the top byte is the first octet, 127 for the whole block.
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    // A mapped address keeps its IPv4 octets in bytes 12 to 15, so byte 12 is the first octet.
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

std::string AddressText(const sockaddr* address) {
  // The "?" remains as the text if inet_ntop fails.
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return "unknown address";
}

}  // namespace qv
