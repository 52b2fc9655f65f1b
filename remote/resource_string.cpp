#include "remote/resource_string.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace qv {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsIpv6(std::string_view text) {
  in6_addr address;
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

std::string Refused(std::string_view text, const std::string& why) {
  return "\"" + std::string(text.substr(0, 200)) + "\": " + why + "; a board server is " +
         ResourceForms();
}

// "HOST" and "PORT" of HOST::PORT (an IPv6 host in brackets or not).
std::string SplitLast(std::string_view text, std::string_view middle, std::string_view& host,
                      std::string_view& last) {
  const auto split = middle.rfind("::");
  if (split == std::string_view::npos) return "missing";
  host = middle.substr(0, split);
  last = middle.substr(split + 2);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) return Refused(text, "the host is missing");
  return {};
}

// VXI-11's TCPIP[board]::HOST[::DEVICE]::INSTR; the device is inst0 unless named.
std::string ParseInstr(std::string_view text, std::string_view middle, BoardResource& out) {
  std::string_view host = middle;
  std::string device = "inst0";
  std::string_view last;
  if (middle.size() > 2 && middle.front() == '[' && middle.back() == ']') {
    host = middle.substr(1, middle.size() - 2);
  } else if (!IsIpv6(middle) && middle.find("::") != std::string_view::npos) {
    if (const std::string e = SplitLast(text, middle, host, last); !e.empty()) return e;
    const bool name = !last.empty() && std::isalpha(static_cast<unsigned char>(last[0])) &&
                      std::all_of(last.begin(), last.end(), [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == ',';
                      });
    if (!name) return Refused(text, "\"" + std::string(last) + "\" is no VXI-11 device name");
    if (Upper(last).starts_with("HISLIP"))
      return Refused(text, "a HiSLIP resource; qv4183-server serves VXI-11 and its raw socket");
    device = std::string(last);
  }
  if (host.empty()) return Refused(text, "the host is missing");
  if (host.find("::") != std::string_view::npos && !IsIpv6(host))
    return Refused(text, "\"" + std::string(host) + "\" is not a host");
  out.where = {std::string(host), kPortmapperPort};
  out.vxi11_device = device;
  return {};
}

// VISA's TCPIP[board]::HOST::PORT::SOCKET and TCPIP[board]::HOST[::DEVICE]::INSTR
// (case does not matter; the host may be an IPv6 address, in brackets or not).
std::string ParseVisa(std::string_view text, BoardResource& out) {
  const std::string upper = Upper(text);
  std::size_t at = 5;
  while (at < upper.size() && std::isdigit(static_cast<unsigned char>(upper[at]))) ++at;
  if (upper.compare(at, 2, "::") != 0) return Refused(text, "TCPIP is followed by ::");
  const std::string_view rest = text.substr(at + 2);
  const std::string rest_upper = upper.substr(at + 2);
  if (rest_upper.size() >= 7 && rest_upper.ends_with("::INSTR"))
    return ParseInstr(text, rest.substr(0, rest.size() - 7), out);
  if (!rest_upper.ends_with("::SOCKET")) {
    return Refused(text, "a VISA resource here ends in ::SOCKET or ::INSTR");
  }
  std::string_view host, port_text;
  if (const std::string e = SplitLast(text, rest.substr(0, rest.size() - 8), host, port_text);
      !e.empty())
    return e == "missing" ? Refused(text, "the port is missing (HOST::PORT)") : e;
  const std::string port(port_text);
  const std::string as_host_port =
      (host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]"
                                                : std::string(host)) +
      ":" + port;
  HostPort parsed;
  if (const std::string e = ParseHostPort(as_host_port, std::nullopt, parsed); !e.empty())
    return Refused(text, "the port must be a number from 0 to 65535");
  out = {parsed, {}};
  return {};
}

}  // namespace

const char* ResourceForms() {
  return "HOST[:PORT], [IPV6][:PORT], IPV6, tcp://HOST[:PORT], TCPIP::HOST::PORT::SOCKET or "
         "TCPIP::HOST[::inst0]::INSTR";
}

std::string ParseResource(std::string_view text, BoardResource& out) {
  if (text.empty()) return Refused(text, "empty");
  const std::string upper = Upper(text.substr(0, 8));
  if (upper.starts_with("TCPIP")) return ParseVisa(text, out);
  std::string_view address = text;
  if (upper.starts_with("TCP://")) {
    address = text.substr(6);
    if (!address.empty() && address.back() == '/') address.remove_suffix(1);
  } else if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
    return Refused(text,
                   "a board server speaks tcp://, not " + std::string(text.substr(0, scheme)));
  }
  const std::string all_upper = Upper(text);
  if (all_upper.ends_with("::INSTR") || all_upper.ends_with("::SOCKET") ||
      all_upper.ends_with("::RAW"))
    return Refused(text, "a VISA resource of another interface (a board server is on TCPIP)");
  if (std::count(address.begin(), address.end(), ':') > 1 &&
      address.find('[') == std::string_view::npos) {
    // A bare IPv6 address ("::1", "fe80::1"): no port can follow it
    // unwritten; a port needs the brackets.
    if (IsIpv6(address)) {
      out = {{std::string(address), kScpiPort}, {}};
      return {};
    }
    return Refused(text, "not an IPv6 address (a port after one needs [ADDRESS]:PORT)");
  }
  HostPort parsed;
  if (const std::string e = ParseHostPort(address, kScpiPort, parsed); !e.empty()) {
    // ParseHostPort's own words name the fault; add which forms are taken.
    return e + "; a board server is " + ResourceForms();
  }
  out = {parsed, {}};
  return {};
}

}  // namespace qv
