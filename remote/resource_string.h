#pragma once
// Where a board server is, in the forms a lab's scripts already hold:
// "HOST", "HOST:PORT", "[IPV6]:PORT", a bare IPv6 address ("::1"),
// "tcp://HOST:PORT", VISA's "TCPIP[n]::HOST::PORT::SOCKET" and, for the
// server's VXI-11 door, "TCPIP[n]::HOST[::inst0]::INSTR". The port is 5025
// (the instrument port) unless given.

#include <cstdint>
#include <string>
#include <string_view>

#include "remote/net_address.h"

namespace qv {

// Where a VXI-11 client asks for the core channel's port.
inline constexpr std::uint16_t kPortmapperPort = 111;

struct BoardResource {
  HostPort where;            // for VXI-11, the host and the portmapper's port
  std::string vxi11_device;  // VXI-11's device name ("inst0"); empty: the raw socket
};

// Empty when `text` is one of the forms, else what is wrong and which
// forms are taken.
std::string ParseResource(std::string_view text, BoardResource& out);

// "HOST[:PORT], [IPV6][:PORT], IPV6, tcp://HOST[:PORT],
// TCPIP::HOST::PORT::SOCKET or TCPIP::HOST[::inst0]::INSTR".
const char* ResourceForms();

}  // namespace qv
