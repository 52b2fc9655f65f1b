#pragma once
// Where a board server is, in the forms a lab's scripts already hold:
// "HOST", "HOST:PORT", "[IPV6]:PORT", a bare IPv6 address ("::1"),
// "tcp://HOST:PORT" and VISA's "TCPIP[n]::HOST::PORT::SOCKET". The port is
// 5025 (the instrument port) unless given.

#include <string>
#include <string_view>

#include "remote/net_address.h"

namespace qv {

// Empty when `text` is one of the forms, else what is wrong and which
// forms are taken.
std::string ParseResource(std::string_view text, HostPort& out);

// "HOST[:PORT], [IPV6][:PORT], IPV6, tcp://HOST[:PORT] or TCPIP::HOST::PORT::SOCKET".
const char* ResourceForms();

}  // namespace qv
