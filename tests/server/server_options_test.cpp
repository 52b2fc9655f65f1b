// qv4183-server's options: what each takes, what it refuses and why, and
// the manual page naming every one of them.

#include "server/server_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "remote/action_wire.h"
#include "session/action_catalogue.h"
#include "session/script_text.h"
#include "support/shell.h"
#include "support/temp_files.h"

namespace qv::server {
namespace {

// Runs a table of command lines through the parser, then looks at the values that the first two of
// them store. Limits are tried on both sides, such as 255 and 256 for --max-message.
TEST(ServerOptions, TakesEachOptionAndRefusesWhatDoesNotFit) {
  test::TempDir dir;
  const auto own = dir / "own-secret";
  // The text is exactly 16 bytes without its newline, the shortest secret accepted.
  std::ofstream(own) << "sixteen bytes ok\n";
  // A secret file that others may read is refused, so the mode is set here and not left to the
  // umask.
  std::filesystem::permissions(own, std::filesystem::perms::owner_read);
  struct Case {
    std::vector<std::string> args;
    const char* error;  // part of the message; "" when accepted
  };
  // The first two entries are used again by index after the loop, so they must stay first. Entry 0
  // mixes the "--option value" and "--option=value" forms on purpose.
  const Case cases[] = {
      {{"--simulate", "--max-clients=3", "--idle-timeout", "2.5", "--lpt2", "--listen", "[::1]:0",
        "--message-time", "90", "--max-unauthenticated", "7",
        "--max-unauthenticated-per-address=2"},
       ""},
      {{"--secret-file", own.string(), "--listen", "0.0.0.0:5025"}, ""},
      {{"--listen"}, "--listen needs a value"},
      {{"--max-clients", "0"}, "--max-clients \"0\" must be a number from 1 to 1000"},
      {{"--max-clients", "1001"}, "from 1 to 1000"},
      {{"--max-message", "100"}, "--max-message \"100\" must be a number from 256"},
      {{"--max-message", "255"}, "from 256 to 16777216"},
      {{"--max-message", "256"}, ""},
      {{"--max-message", "16777216"}, ""},
      {{"--max-message", "16777217"}, "from 256 to 16777216"},
      {{"--max-clients", "1"}, ""},
      {{"--max-clients", "1000"}, ""},
      {{"--max-unauthenticated", "0"},
       "--max-unauthenticated \"0\" must be a number from 1 to 1000"},
      {{"--max-unauthenticated", "1"}, ""},
      {{"--max-unauthenticated", "1000"}, ""},
      {{"--max-unauthenticated", "1001"}, "from 1 to 1000"},
      {{"--max-unauthenticated-per-address", "0"},
       "--max-unauthenticated-per-address \"0\" must be a number from 1 to 1000"},
      {{"--max-unauthenticated-per-address", "1"}, ""},
      {{"--max-unauthenticated-per-address", "1000"}, ""},
      {{"--max-unauthenticated-per-address", "1001"}, "from 1 to 1000"},
      {{"--idle-timeout", "1"}, ""},
      {{"--idle-timeout", "86400"}, ""},
      {{"--idle-timeout", "86400.001"}, "from 1 to 86400"},
      {{"--terminator-timeout", "0.05"}, ""},
      {{"--terminator-timeout", "3600"}, ""},
      {{"--terminator-timeout", "3600.001"}, "from 0.05 to 3600"},
      {{"--idle-timeout", "0.5"}, "--idle-timeout \"0.5\" must be seconds from 1 to 86400"},
      {{"--idle-timeout", "-1"}, "--idle-timeout"},
      {{"--terminator-timeout", "0.01"}, "from 0.05 to 3600"},
      {{"--terminator-timeout", "1e3"}, "--terminator-timeout"},
      {{"--secret-wait", "0.5"}, ""},
      {{"--secret-wait", "3600"}, ""},
      {{"--secret-wait", "0.49"}, "--secret-wait \"0.49\" must be seconds from 0.5 to 3600"},
      {{"--secret-wait", "0"}, "from 0.5 to 3600"},
      {{"--secret-wait", "3600.001"}, "from 0.5 to 3600"},
      {{"--secret-wait"}, "--secret-wait needs a value"},
      {{"--message-time", "0.5"}, "--message-time \"0.5\" must be seconds from 1 to 86400"},
      {{"--message-time", "86401"}, "--message-time"},
      {{"--simulate", "--device", "/dev/parport9"}, "--simulate excludes --device"},
      {{"--sim-state", "chip"}, "--sim-state goes with --simulate"},
      {{"--simulate", "--sim-state="}, "--sim-state needs a file name"},
      {{"--delay", "0"}, "--delay"},
      {{"--secret-file="}, "--secret-file needs a file name"},
      {{"reg-read"}, "unknown option reg-read"},
      {{"--no-advertise", "--service-name", "Bench 3 DAC (left)"}, ""},
      {{"--service-name", std::string(63, 'x')}, ""},
      {{"--service-name", std::string(64, 'x')}, "is longer than 63 bytes"},
      {{"--service-name="}, "--service-name needs a name"},
      {{"--service-name"}, "--service-name needs a value"},
  };
  for (const auto& c : cases) {
    // Fresh options for each case, so that nothing set by one command line can reach the next.
    ServerOptions options;
    const std::string error = ParseServerOptions(c.args, options);
    // An accepted case needs an exact comparison: searching for "" succeeds in any message and
    // would hide an error.
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.args[0] << ": " << error;
    } else {
      EXPECT_EQ(error, "") << c.args[0];
    }
  }
  ServerOptions options;
  ASSERT_EQ(ParseServerOptions(cases[0].args, options), "");
  EXPECT_EQ(options.config.limits.clients, 3u);
  EXPECT_EQ(options.config.limits.strangers, 7u);
  EXPECT_EQ(options.config.limits.strangers_per_source, 2u);
  // The 2.5 given on the command line is in seconds, so fractions must survive the conversion to
  // milliseconds.
  EXPECT_EQ(options.config.limits.idle, std::chrono::milliseconds(2500));
  EXPECT_EQ(options.config.limits.message_time, std::chrono::seconds(90));
  EXPECT_EQ(options.base, kLPT2);
  EXPECT_EQ(options.config.listen, "[::1]:0");
  // No --secret-file was given, so the secret stays unset, which is different from an empty one.
  EXPECT_FALSE(options.config.secret);
  EXPECT_EQ(options.config.limits.backoff.first, std::chrono::milliseconds(500)) << "the default";
  EXPECT_EQ(options.config.limits.backoff.longest, std::chrono::seconds(30));
  // The first wait given; the doubling stops at 30 s, or at the first wait when that is longer.
  for (const auto& [seconds, first, longest] :
       {std::tuple{"2", 2, 30}, std::tuple{"30", 30, 30}, std::tuple{"3600", 3600, 3600}}) {
    // With "2" the first wait is 2 s and the longest stays 30 s; with "3600" the longest is raised
    // to 3600 s, so that it is never below the first.
    ServerOptions waits;
    ASSERT_EQ(ParseServerOptions({"--secret-wait", seconds}, waits), "");
    EXPECT_EQ(waits.config.limits.backoff.first, std::chrono::seconds(first)) << seconds;
    EXPECT_EQ(waits.config.limits.backoff.longest, std::chrono::seconds(longest)) << seconds;
  }
  ServerOptions secret;
  ASSERT_EQ(ParseServerOptions(cases[1].args, secret), "");
  EXPECT_FALSE(secret.config.secret) << "the file is read after the options";
  // Parsing keeps just the file's name; this separate step opens the file, which lets the server
  // tell a bad file from a bad command line.
  ASSERT_EQ(ReadServerSecret(secret), "");
  EXPECT_EQ(secret.config.secret.value_or(""), "sixteen bytes ok") << "one line end taken off";
}

// A secret file the server cannot use is a file problem (exit 1, as the
// manual page says), not a usage error: a unit restarting on failure would
// otherwise be told nothing new, and the usage line misleads.
TEST(ServerOptions, ABadSecretFileIsExitOneWithTheFixAndNoUsageLine) {
  // Runs the real server binary, because the exit status and the absence of the usage line can be
  // seen only from outside the process.
  test::TempDir dir;
  // Quoted for the shell, as the folder's path goes into a command line.
  const std::string d = ShellWord(dir.Path().string());
  struct Case {
    const char* setup;  // shell commands run in the folder, making ./secret
    const char* error;  // part of the message
  };
  // Each setup leaves a different unusable file, or none for "true". The text 'fifteen bytes..' is
  // 15 bytes and its newline makes the file 16, so the length must be checked after the line end
  // is taken off. The umask keeps the short and empty files private, or the complaint about the
  // mode could come first.
  const Case cases[] = {
      {"echo 'a secret long enough' > secret; chmod 644 secret",
       "others may read or write it (mode 0644): chmod 600"},
      {"true", "secret: No such file or directory"},
      {"mkfifo -m 600 secret", "not a regular file"},
      {"(umask 077; echo 'fifteen bytes..' > secret)",
       "shorter than 16 bytes; make a new one with: (umask 077; head -c 24 /dev/urandom | base64 "
       ">"},
      {"(umask 077; : > secret)", "empty"},
  };
  for (const auto& c : cases) {
    // Removing the file first keeps a case from seeing the one before it. Opening a FIFO that has
    // no writer can block, and a server that accepted the secret would go on running; timeout ends
    // either after 10 seconds with a status other than 1. Port 0 lets the system choose a free
    // port, and 2>&1 brings the error text into the output checked below.
    const test::ShellRun run = test::RunShell(
        "cd " + d + " && rm -f secret && " + c.setup + " && timeout 10 " +
        ShellWord(QV_SERVER_BINARY) + " --simulate --listen 127.0.0.1:0 --secret-file secret 2>&1");
    EXPECT_EQ(run.status, 1) << c.setup << ": " << run.out;
    EXPECT_NE(run.out.find(c.error), std::string::npos) << c.setup << ": " << run.out;
    EXPECT_EQ(run.out.find("usage"), std::string::npos) << c.setup << ": " << run.out;
  }
  // The contrast: an option without its value is a usage error, with exit status 2 and the usage
  // line.
  const test::ShellRun usage = test::RunShell(ShellWord(QV_SERVER_BINARY) + " --listen 2>&1");
  EXPECT_EQ(usage.status, 2) << usage.out;
  EXPECT_NE(usage.out.find("usage: qv4183-server"), std::string::npos) << usage.out;
}

// Takes the options from the help text itself, so an option added there without an entry in the
// manual page fails this test.
TEST(ServerOptions, TheManualPageNamesEveryOptionOfTheHelp) {
  const std::string page = test::ReadFile(QV_MANUALS_DIR "/qv4183-server.1");
  // Stops here if the page could not be read or is empty, instead of reporting each option as
  // missing.
  ASSERT_FALSE(page.empty());
  std::istringstream help(ServerHelp());
  int options = 0;
  for (std::string line; std::getline(help, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    // Keeps the lines whose first word starts with "--", and the one for "-h,"; headings and
    // continuation lines are passed over.
    if (first.rfind("--", 0) != 0 && first != "-h,") continue;
    // Cuts off what is attached to the name, so "-h," becomes "-h" and an option followed by "="
    // or "[" loses its value part.
    first = first.substr(0, first.find_first_of(",=["));
    std::string roff;
    // The page's source writes each hyphen of an option as \-, so --listen is looked for as
    // \-\-listen.
    for (const char c : first) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(roff), std::string::npos) << first << " is not in the manual page";
    ++options;
  }
  // Without a lower bound, a change in the help's layout that made the loop skip every line would
  // let the test pass having checked nothing.
  EXPECT_GE(options, 16) << "the help lists the options";
}

// The page's COMMANDS section names every row's header as it is sent, and
// the common commands that are rows too.
TEST(ServerOptions, TheManualPageNamesEveryHeader) {
  const std::string page = test::ReadFile(QV_MANUALS_DIR "/qv4183-server.1");
  // The section runs to the next .SH heading. The search starts at from + 1 so that it does not
  // find the COMMANDS heading again.
  const auto from = page.find("\n.SH COMMANDS\n"), to = page.find("\n.SH ", from + 1);
  // Must come before substr, which throws when its start is beyond the end of the text. A missing
  // `to` needs no such check: the section is then the last, and substr takes all that is left.
  ASSERT_NE(from, std::string::npos);
  const std::string commands = page.substr(from, to - from);
  auto roff = [](std::string_view text) {
    std::string out;
    for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  // Walks the catalogue of actions, so a new action needs its entry in the page before this
  // passes.
  for (const Action* action : Actions()) {
    // The newline and .B tie the match to the start of a bold line, not to a mention in running
    // text. Its end is left open, so more may follow the header on that line.
    EXPECT_NE(commands.find("\n.B " + roff(wire::HeaderOf(*action))), std::string::npos)
        << action->name;
    EXPECT_NE(commands.find("As qv4183ctl " + roff(action->name) + ": "), std::string::npos)
        << action->name;
    // Not every action has a common command. Where there is one, it must fill its .B line, as the
    // newline at the end of the search text requires.
    if (!action->common_header.empty()) {
      EXPECT_NE(commands.find("\n.B " + std::string(action->common_header) + "\n"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qv::server
