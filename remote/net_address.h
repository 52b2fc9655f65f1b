#pragma once
// Network addresses as the board server and its clients write them:
// "127.0.0.1:5025", "[::1]:5025", "bench-pc:5025" (a client may leave the
// port out for 5025, the instrument port).

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::uint16_t kScpiPort = 5025;

struct HostPort {
  std::string host;  // without brackets
  std::uint16_t port = kScpiPort;
};

// "HOST:PORT", "[V6]:PORT", or "HOST" when `default_port` is given. Empty
// when all is well, else what is wrong.
std::string ParseHostPort(std::string_view text, std::optional<std::uint16_t> default_port,
                          HostPort& out);

// 127.0.0.0/8, ::1 and ::ffff:127.x.y.z.
bool IsLoopback(const sockaddr* address);

// "127.0.0.1:40212", "[::1]:40212".
std::string AddressText(const sockaddr* address);

}  // namespace qv
