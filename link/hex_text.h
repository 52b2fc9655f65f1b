#pragma once
// Numbers as hexadecimal text, the one formatter for every port, address and
// byte the programs show.

#include <cstdint>
#include <string>

namespace qv {

// Two upper-case digits: "A5".
std::string HexByte(std::uint8_t byte);
// Lower-case with a 0x prefix, as few digits as needed: "0x378".
std::string HexPort(std::uint16_t port);
// Upper-case with a 0x prefix, two digits: "0x0E".
std::string HexAddress(int address);
// Eight binary digits, bit 7 first: "10100101".
std::string ByteBinary(std::uint8_t byte);

}  // namespace qv
