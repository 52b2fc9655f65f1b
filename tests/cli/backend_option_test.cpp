// A backend row's option (the FTDI latency timer) reaches the row's backend
// as the user wrote it, from each program's own option parsing, and is
// refused alike by all three when it is out of its range.

#include <gtest/gtest.h>

#include <sstream>

#include "app/panel_options.h"
#include "cli/ctl.h"
#include "server/server_options.h"
#include "support/emulated_adapter.h"

namespace qv {
namespace {

// Parses `args` as one program does: the session it would open, or the
// refusal it would print.
using Parse = std::function<std::string(const std::vector<std::string>&, SessionOptions&)>;

struct Program {
  const char* name;
  Parse parse;
};

std::vector<Program> Programs() {
  return {
      {"qv4183-panel",
       [](const std::vector<std::string>& args, SessionOptions& session) {
         app::PanelOptions options;
         const std::string error = app::ParsePanelOptions(args, options);
         session = options.program.session;
         return error;
       }},
      {"qv4183-server",
       [](const std::vector<std::string>& args, SessionOptions& session) {
         server::ServerOptions options;
         const std::string error = server::ParseServerOptions(args, options);
         session = options.session;
         return error;
       }},
  };
}

// The latency timer the backend set on the adapter (libftdi's call), or 0.
int LatencySet(const test::EmulatedAdapter& adapter) {
  int latency = 0;
  for (const auto& call : adapter.calls) {
    if (call.rfind("set_latency_timer ", 0) == 0) latency = std::stoi(call.substr(18));
  }
  return latency;
}

// The latency the emulated adapter was set to by the backend the options open.
int LatencyOpened(SessionOptions session) {
  test::EmulatedAdapter adapter;
  const FtdiFactory factory = adapter.Factory();
  const BackendSystems systems{nullptr, &factory};
  session.systems = &systems;
  PortSession port(session);
  EXPECT_TRUE(port.Select(kLPT1)) << port.Error().message;
  return LatencySet(adapter);
}

// The same through qv4183ctl, which runs a command on the port it opened.
int LatencyOfCtl(const std::vector<std::string>& options, std::string& err) {
  test::EmulatedAdapter adapter;
  const FtdiFactory factory = adapter.Factory();
  const BackendSystems systems{nullptr, &factory};
  std::vector<std::string> args = {"--delay", "1"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"reg-read", "1f"});
  std::ostringstream out, error;
  const int status = ctl::Main(args, out, error, nullptr, &systems);
  err = error.str();
  return status != 0 ? -status : LatencySet(adapter);
}

TEST(BackendOption, TheLatencyReachesTheAdapterAsGivenFromEveryProgram) {
  struct Case {
    std::vector<std::string> args;
    int latency;  // what the adapter is set to
  };
  const Case cases[] = {
      {{"--ftdi"}, 1},
      {{"--ftdi", "--ftdi-latency", "16"}, 16},
      {{"--ftdi-latency=255", "--ftdi"}, 255},
      {{"--ftdi=s:QV0001", "--ftdi-latency", "1"}, 1},
      {{"--ftdi", "--ftdi-latency", "7", "--ftdi-latency", "9"}, 9},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    for (const auto& program : Programs()) {
      SessionOptions session;
      ASSERT_EQ(program.parse(c.args, session), "") << program.name;
      EXPECT_EQ(session.backend_name, "ftdi") << program.name;
      EXPECT_EQ(LatencyOpened(session), c.latency) << program.name;
    }
    std::string err;
    EXPECT_EQ(LatencyOfCtl(c.args, err), c.latency) << err;
  }
}

TEST(BackendOption, AValueOutOfItsRangeOrWithoutItsRowIsRefusedByEveryProgram) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--ftdi", "--ftdi-latency", "0"}, "--ftdi-latency \"0\" must be a number from 1 to 255"},
      {{"--ftdi", "--ftdi-latency", "256"},
       "--ftdi-latency \"256\" must be a number from 1 to 255"},
      {{"--ftdi", "--ftdi-latency=-3"}, "--ftdi-latency \"-3\" must be a number from 1 to 255"},
      {{"--ftdi", "--ftdi-latency", "1ms"},
       "--ftdi-latency \"1ms\" must be a number from 1 to 255"},
      {{"--ftdi", "--ftdi-latency="}, "--ftdi-latency needs a value, not an empty one"},
      // (qv4183ctl's line goes on with a command, taken for the value)
      {{"--ftdi", "--ftdi-latency"}, "--ftdi-latency needs a value"},
      {{"--ftdi-latency", "5"}, "--ftdi-latency goes with --ftdi"},
      {{"--simulate", "--ftdi-latency", "5"}, "--ftdi-latency goes with --ftdi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (const auto& program : Programs()) {
      SessionOptions session;
      EXPECT_NE(program.parse(c.args, session).find(c.error), std::string::npos) << program.name;
    }
    std::string err;
    EXPECT_EQ(LatencyOfCtl(c.args, err), -2) << "usage error, nothing sent";
    const bool last = c.args.back() == "--ftdi-latency";
    EXPECT_NE(err.find(last ? "--ftdi-latency \"reg-read\" must be" : c.error), std::string::npos)
        << err;
  }
}

}  // namespace
}  // namespace qv
