// A board server's address in every form a lab's scripts hold it, and the
// forms refused with what is wrong and which forms are taken.

#include "remote/resource_string.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Accepted {
  const char* text;
  const char* host;
  std::uint16_t port;  // for VXI-11, the portmapper's
  // Left empty for the forms that name a plain socket, so those rows also check that no device is
  // reported.
  const char* vxi11_device = "";
};

// The fixture adds nothing of its own; it ties the parameter type to the suite, and each entry of
// the list below runs as a separate test.
class ResourceAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(ResourceAccepted, GivesHostAndPort) {
  // The device starts with stale text, so a socket form passes only if the parser clears it rather
  // than leaving it alone.
  BoardResource out{{}, "left over"};
  // An empty string means success; a refusal returns its message instead.
  EXPECT_EQ(ParseResource(GetParam().text, out), "") << GetParam().text;
  EXPECT_EQ(out.where.host, GetParam().host) << GetParam().text;
  EXPECT_EQ(out.where.port, GetParam().port) << GetParam().text;
  EXPECT_EQ(out.vxi11_device, GetParam().vxi11_device) << GetParam().text;
}

// A form without a port gets 5025, an INSTR form gets 111, and one without a device gets inst0.
// Prefixes and suffixes are matched in either case. As :: also occurs inside IPv6 addresses, the
// host is what remains once the end is taken off: TCPIP::::1::6000::SOCKET leaves ::1, and
// TCPIP::fe80::1::INSTR keeps the 1 in the host instead of reading it as a device.
INSTANTIATE_TEST_SUITE_P(
    Forms, ResourceAccepted,
    ::testing::Values(Accepted{"bench-pc", "bench-pc", 5025},
                      Accepted{"127.0.0.1:6000", "127.0.0.1", 6000},
                      Accepted{"[::1]:6000", "::1", 6000}, Accepted{"[::1]", "::1", 5025},
                      Accepted{"::1", "::1", 5025}, Accepted{"fe80::1", "fe80::1", 5025},
                      Accepted{"0:0:0:0:0:0:0:1", "0:0:0:0:0:0:0:1", 5025},
                      Accepted{"tcp://127.0.0.1:6000", "127.0.0.1", 6000},
                      Accepted{"TCP://bench-pc", "bench-pc", 5025},
                      Accepted{"tcp://[::1]:6000/", "::1", 6000},
                      Accepted{"TCPIP::127.0.0.1::5025::SOCKET", "127.0.0.1", 5025},
                      Accepted{"TCPIP0::bench-pc::6000::SOCKET", "bench-pc", 6000},
                      Accepted{"tcpip3::bench-pc::1::socket", "bench-pc", 1},
                      Accepted{"TCPIP::::1::6000::SOCKET", "::1", 6000},
                      Accepted{"TCPIP::[fe80::1]::6000::SOCKET", "fe80::1", 6000},
                      Accepted{"TCPIP::127.0.0.1::INSTR", "127.0.0.1", 111, "inst0"},
                      Accepted{"TCPIP0::bench-pc::inst0::INSTR", "bench-pc", 111, "inst0"},
                      Accepted{"tcpip::bench-pc::inst1::instr", "bench-pc", 111, "inst1"},
                      Accepted{"TCPIP::bench-pc::gpib0,5::INSTR", "bench-pc", 111, "gpib0,5"},
                      Accepted{"TCPIP::::1::INSTR", "::1", 111, "inst0"},
                      Accepted{"TCPIP::fe80::1::INSTR", "fe80::1", 111, "inst0"},
                      Accepted{"TCPIP::[fe80::1]::INSTR", "fe80::1", 111, "inst0"},
                      Accepted{"TCPIP::[::1]::inst0::INSTR", "::1", 111, "inst0"}));

struct Refused {
  const char* text;
  // Matched as a substring, so the wording around it may change but this part must stay.
  const char* why;  // a part of the message naming the fault
};

class ResourceRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ResourceRefused, SaysWhatIsWrongAndWhichFormsAreTaken) {
  // Filled beforehand so that the checks at the end can show a refusal leaves the caller's host
  // and device as they were.
  BoardResource out{{"untouched", 1}, "untouched"};
  const std::string message = ParseResource(GetParam().text, out);
  EXPECT_NE(message.find(GetParam().why), std::string::npos) << message;
  // Whatever the fault, the message must also carry the full list of accepted forms.
  EXPECT_NE(message.find(ResourceForms()), std::string::npos) << message;
  EXPECT_EQ(out.where.host, "untouched");
  EXPECT_EQ(out.vxi11_device, "untouched");
}

// The reason depends on which part is at fault. In TCPIP::bench-pc::inst0::x::INSTR the last part,
// x, is split off as the device and the rest, bench-pc::inst0, fails as a host. In
// TCPIP::bench-pc::5025::INSTR the number stands where a device belongs, so it is not taken as a
// port. A port that is no number, as in bench-pc:port, gets the same range message as 99999.
INSTANTIATE_TEST_SUITE_P(
    Forms, ResourceRefused,
    ::testing::Values(Refused{"", "empty"}, Refused{"TCPIP::::INSTR", "host is missing"},
                      Refused{"TCPIP::bench-pc::5025::INSTR", "\"5025\" is no VXI-11 device"},
                      Refused{"TCPIP::bench-pc::hislip0::INSTR", "HiSLIP"},
                      Refused{"TCPIP::bench-pc::inst0::x::INSTR",
                              "\"bench-pc::inst0\" is not a host"},
                      Refused{"TCPIP::bench-pc::5025", "ends in ::SOCKET or ::INSTR"},
                      Refused{"TCPIP::bench-pc::SOCKET", "port is missing"},
                      Refused{"TCPIP::bench-pc::99999::SOCKET", "0 to 65535"},
                      Refused{"TCPIP::::5025::SOCKET", "host is missing"},
                      Refused{"TCPIPX::bench-pc::5025::SOCKET", "followed by ::"},
                      Refused{"GPIB0::12::INSTR", "another interface"},
                      Refused{"http://bench-pc:5025", "not http"}, Refused{"::1:5025:x", "IPv6"},
                      Refused{"bench-pc:port", "0 to 65535"}, Refused{"[::1", "needs its ]"},
                      Refused{":5025", "host is missing"}));

}  // namespace
}  // namespace qv
