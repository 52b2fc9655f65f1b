// What scripts may rely on: exit codes, nothing sent before the whole chain
// checks out, --json, -f, --sim-state and output that is never lost quietly.

#include <fcntl.h>
#include <libusb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "backends/ftdi_backend.h"
#include "backends/recording_backend.h"
#include "cli/ctl.h"
#include "session/action_catalogue.h"
#include "session/sim_state_file.h"
#include "support/emulated_adapter.h"
#include "support/shell.h"
#include "support/temp_files.h"
#include "support/transactions.h"

namespace qv {
namespace {

struct CtlRun {
  int status;
  std::string out, err;
};

// With --delay 1 unless the case gives its own: the same output sooner.
CtlRun Ctl(std::vector<std::string> args, PortBackend* backend = nullptr) {
  if (std::none_of(args.begin(), args.end(), [](const std::string& a) {
        return a.rfind("--delay", 0) == 0 || a == "--help" || a == "-h";
      }))
    args.insert(args.begin(), {"--delay", "1"});
  std::ostringstream out, err;
  const int status = ctl::Main(args, out, err, backend);
  return {status, out.str(), err.str()};
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += a + " ";
  return text;
}

class CtlContract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(good_) << " 1 \r\n 2 \r\n";
    std::ofstream(bad_) << " 1 \r\n two \r\n";
    std::ofstream(script_) << "reg-write 1f a5\n";
  }
  test::TempDir dir_;
  const std::string good_ = (dir_ / "good.txt").string(), bad_ = (dir_ / "bad.txt").string();
  const std::string missing_ = (dir_ / "missing.txt").string(),
                    script_ = (dir_ / "script").string();
  const std::string saved_ = (dir_ / "saved.txt").string();
};

// One file named in two spellings (relative and "./", relative and
// absolute, a link to a file not made yet) is one file: two outputs on it
// are refused, and a file saved under one name is read back under the other.
TEST_F(CtlContract, OneFileUnderTwoNamesIsOneFile) {
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  std::filesystem::create_symlink("t2", "lnk");
  std::filesystem::create_symlink("t5", "lnk5");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"--trace", "./t3", "smem-save", "t3"}, 2, "name the same file"},
      {{"--trace", "t3", "smem-save", (dir_ / "t3").string()}, 2, "name the same file"},
      {{"--simulate", "--sim-state", "st", "--trace", "./st", "sw-reset"}, 2, "name the same file"},
      {{"--trace", "lnk", "smem-save", "t2"}, 2, "name the same file"},
      {{"smem-save", "./t4", "smem-verify", "t4"}, 0, ""},
      {{"smem-save", "lnk5", "smem-verify", "t5"}, 0, ""},
  };
  for (const auto& c : cases) {
    RecordingBackend port;
    const auto run = Ctl(c.args, &port);
    EXPECT_EQ(run.status, c.status) << Joined(c.args) << run.err;
    if (*c.err) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << Joined(c.args) << "\n" << run.err;
    }
  }
  std::filesystem::current_path(here);
}

TEST_F(CtlContract, ExitCodesAndWhetherAnythingWasSent) {
  // Scripts of exactly the 1 MiB a script may be, and one byte more.
  const std::string mib = (dir_ / "mib").string(), over = (dir_ / "over").string();
  for (const auto& [path, size] :
       {std::pair{mib, std::size_t{1} << 20}, {over, (std::size_t{1} << 20) + 1}}) {
    std::string text = "reg-write 1f a5\n";
    while (text.size() < size) {
      const std::size_t room = std::min<std::size_t>(size - text.size(), 1000);
      text += room == 1 ? std::string("\n") : "#" + std::string(room - 2, 's') + "\n";
    }
    std::ofstream(path, std::ios::binary) << text;
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    bool sent;
    const char* err;                // part of the message, "" when none is expected
    const char* not_err = nullptr;  // what the message must not say
  };
  // A file that only an earlier command of the chain writes, and files
  // that hold nothing to load or compare.
  const std::string later = (dir_ / "later.txt").string(), empty = (dir_ / "empty").string();
  const std::string comments = (dir_ / "comments").string(), trace = (dir_ / "t").string();
  std::ofstream(empty) << "";
  std::ofstream(comments) << "# QV4183 register configuration\n\n  # nothing else\n";
  // A word of 300 KB with escape characters in it.
  const std::string huge = "\x1b[31m" + std::string(300000, 'z');
  const Case cases[] = {
      {{"reg-write", "1f", "11", "smem-load", bad_}, 2, false, "line 2"},
      {{"reg-write", "1f", "11", "smem-load", missing_}, 1, false, "missing.txt"},
      {{"reg-write", "1f", "11", "regs-verify", missing_}, 1, false, "missing.txt"},
      {{"reg-write", "1f", "11", "smem-verify", bad_}, 2, false, "line 2"},
      {{"smem-save", saved_, "smem-load", saved_}, 0, true, ""},  // written first, read in turn
      {{"reg-read", "20"}, 2, false, "ADDR \"20\" is outside 00..1F"},
      {{"reg-write", "0", "100"}, 2, false, "DATA \"100\" is outside 00..FF"},
      {{"smem-write", "1", "300"}, 2, false, "VALUE \"300\" is outside 0..255"},
      {{"smem-read", "256"}, 2, false, "LOC \"256\" is outside 0..255"},
      {{"calclk-set", "8"}, 2, false, "N \"8\" is outside 0..7"},
      {{"smem-write", "-1", "0"}, 2, false, "unknown option -1"},
      {{"reg-read", "0x1f"}, 0, true, ""},
      {{"smem-read", "0x10"}, 0, true, ""},
      {{"reg-read", "1f", "--lpt2", "--trace=" + (dir_ / "t").string()}, 0, true, ""},
      {{"--", "reg-read", "1f"}, 0, true, ""},
      {{"-h"}, 0, false, ""},
      {{"-V"}, 0, false, ""},
      {{"--vcd=", "sw-reset"}, 2, false, "--vcd needs a value"},
      {{"--trace", "", "sw-reset"}, 2, false, "--trace needs a value"},
      {{"--trace", good_, "--vcd", good_, "sw-reset"}, 2, false, "the same file"},
      {{"check", "sw-reset"}, 2, false, "check runs alone"},
      {{"--sim-state", good_, "sw-reset"}, 2, false, "--sim-state goes with --simulate"},
      {{"--delay", "0", "sw-reset"}, 2, false, "--delay"},
      {{"--delay=40000", "sw-reset"}, 2, false, "--delay"},
      {{"-f", script_, "sw-reset"}, 2, false, "not both"},
      {{"-f", missing_}, 1, false, "missing.txt"},
      {{"-f", script_}, 0, true, ""},
      {{"-f", mib}, 0, true, ""},
      {{"-f", over}, 2, false, "it is larger than 1 MiB"},
      {{"--delay", "100", "sw-reset"}, 0, true, ""},
      // A file an earlier command writes fails its check in its turn: the
      // commands before it were sent, and the message says so.
      {{"reg-write", "1f", "a5", "smem-save", later, "regs-load", later},
       1,
       true,
       "regs-load sent nothing; the 2 commands before it were sent (reg-write 1f a5, smem-save ",
       "Nothing was sent"},
      {{"smem-save", (dir_ / "no-such-folder" / "x.txt").string()}, 1, false, "no-such-folder"},
      // Nothing to load or compare: said, and refused before anything is sent.
      {{"reg-write", "1f", "11", "regs-load", empty}, 2, false, "holds no register"},
      {{"reg-write", "1f", "11", "regs-verify", comments}, 2, false, "holds no register"},
      {{"reg-write", "1f", "11", "smem-verify", empty}, 2, false, "holds no SMEM value"},
      {{"reg-write", "1f", "11", "smem-load", empty}, 2, false, "holds no SMEM value"},
      {{"smem-save", "", "reg-read", "1f"}, 2, false, "smem-save: FILE: an empty name"},
      {{"regs-verify", ""}, 2, false, "regs-verify: FILE: an empty name"},
      {{"-f", script_, "-f", good_}, 2, false, "-f is given twice"},
      // The attached forms, as getopt takes them.
      {{"-f" + script_}, 0, true, ""},
      {{"--file=" + script_}, 0, true, ""},
      {{"-f" + missing_}, 1, false, "missing.txt"},
      {{"-f" + script_, "-f", good_}, 2, false, "-f is given twice"},
      {{"--ftdi", "--ftdi-pins", "cs=3,cs=4", "sw-reset"}, 2, false, "cs is given twice"},
      {{"--trace", trace, "smem-save", trace},
       2,
       false,
       "smem-save and --trace name the same file"},
      {{"--trace", trace, "regs-save", dir_.Path().string() + "/./t"},
       2,
       false,
       "name the same file"},
      {{"--simulate", "--sim-state", trace, "--trace", trace, "sw-reset"},
       2,
       false,
       "--trace and --sim-state name the same file"},
      {{"--simulate", "--sim-state", trace, "--vcd", trace, "sw-reset"}, 2, false, "the same file"},
      {{"smem-save", good_, "smem-load", good_, "smem-save", good_},
       0,
       true,
       ""},  // saves in turn are fine
      // A bad word is quoted shortened and escaped, whatever its size.
      {{"reg-read", huge},
       2,
       false,
       "ADDR \"\\x1B[31mzzz",
       "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
      {{"sw-reset", huge},
       2,
       false,
       "unknown command \"\\x1B[31m",
       "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
      {{"--" + huge},
       2,
       false,
       "unknown option --\\x1B",
       "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
      {{"--delay", huge, "sw-reset"},
       2,
       false,
       "--delay \"\\x1B",
       "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
      {{"--ftdi=i:0x0403", "sw-reset"}, 2, false, "FTDI adapter \"i:0x0403\": it is none of"},
      {{"--ftdi", ":B", "sw-reset"}, 0, true, ""},  // the channel alone is the option's value
      {{"--ftdi", "s:FT4XYZ:B", "sw-reset"}, 0, true, ""},
  };
  for (const auto& c : cases) {
    RecordingBackend port;
    const auto run = Ctl(c.args, &port);
    EXPECT_EQ(run.status, c.status) << Joined(c.args) << run.err;
    EXPECT_EQ(!port.Ops().empty(), c.sent) << Joined(c.args);
    if (*c.err) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << Joined(c.args) << "\n" << run.err;
    }
    if (c.not_err) {
      EXPECT_EQ(run.err.find(c.not_err), std::string::npos) << Joined(c.args) << "\n" << run.err;
    }
    // Whatever was typed, the messages reach the terminal as plain, short lines.
    std::istringstream lines(run.err);
    std::vector<std::string> said;
    for (std::string line; std::getline(lines, line);) said.push_back(line);
    for (const auto& line : said) {
      EXPECT_LE(line.size(), 400u) << Joined(c.args).substr(0, 80);
      EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) {
        return ch >= 0 && ch < 0x20;
      })) << Joined(c.args).substr(0, 80);
    }
    // A usage error: its message, then one line pointing to --help.
    if (c.status == 2) {
      ASSERT_EQ(said.size(), 2u) << Joined(c.args).substr(0, 80) << "\n" << run.err.substr(0, 2000);
      EXPECT_EQ(said[1], "Try 'qv4183ctl --help' for the commands and options.");
    }
  }
}

TEST_F(CtlContract, ATraceThatCannotBeMadeLeavesTheWaveformFileAsItWas) {
  const auto vcd = dir_ / "old.vcd";
  std::ofstream(vcd) << "an older waveform\n";
  const auto run =
      Ctl({"--simulate", "--vcd", vcd.string(), "--trace", "/nonexistent-dir/t", "sw-reset"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("/nonexistent-dir/t"), std::string::npos) << run.err;
  EXPECT_EQ(test::ReadFile(vcd), "an older waveform\n");
  const auto fresh = dir_ / "new.vcd";
  EXPECT_EQ(
      Ctl({"--simulate", "--vcd", fresh.string(), "--trace", "/nonexistent-dir/t", "sw-reset"})
          .status,
      1);
  EXPECT_FALSE(std::filesystem::exists(fresh)) << "a file made only for the check is removed";
}

TEST_F(CtlContract, DelayCountReachesEveryTransaction) {
  RecordingBackend port;
  ASSERT_EQ(Ctl({"--delay", "100", "reg-read", "3"}, &port).status, 0);
  for (const auto& op : port.Ops()) {
    if (op.kind == PortOp::Kind::Delay) {
      EXPECT_EQ(op.value, 100);
    }
  }
  const auto trace = dir_ / "delay.trace";
  ASSERT_EQ(Ctl({"--simulate", "--delay=5", "--trace", trace.string(), "sw-reset"}).status, 0);
  EXPECT_NE(test::ReadFile(trace).find("# delay count 5 (not the usual 32767)"), std::string::npos);
}

TEST_F(CtlContract, DeviceServesThePortChosen) {
  const auto run = Ctl({"--lpt2", "--device", "/nonexistent/parport4", "sw-reset"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("LPT2: Port 0x278 on /nonexistent/parport4"), std::string::npos)
      << run.err;
}

TEST_F(CtlContract, JsonGivesOneObjectPerCommand) {
  const auto run =
      Ctl({"--simulate", "--json", "reg-write", "1f", "a5", "reg-read", "1f", "calstat",
           "calclk-get", "smem-read", "3", "sync-alarm", "quad-get", "smem-verify", good_});
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << run.out;
  EXPECT_EQ(lines[0], R"({"command":"reg-write","args":["1f","a5"]})");
  EXPECT_EQ(lines[1], R"({"command":"reg-read","args":["1f"],"value":165})");
  EXPECT_EQ(lines[2], R"({"command":"calstat","args":[],"status":"Factory-CAL","valid":true})");
  EXPECT_EQ(lines[3], R"({"command":"calclk-get","args":[],"value":0})");
  EXPECT_EQ(lines[4], R"({"command":"smem-read","args":["3"],"value":66})")
      << "the factory table: (97*3+31) & 0xFF";
  EXPECT_EQ(lines[5], R"({"command":"sync-alarm","args":[],"value":0})");
  EXPECT_EQ(lines[6], R"({"command":"quad-get","args":[],"value":"00"})");
  EXPECT_EQ(lines[7].rfind(R"({"command":"smem-verify","args":[)", 0), 0u);
  EXPECT_NE(lines[7].find(R"("locations":2,"differences":[{"location":1,"file":1,"chip":)"),
            std::string::npos)
      << lines[7];
  const auto dump = Ctl({"--simulate", "--json", "dump"});
  EXPECT_EQ(dump.out.rfind(R"({"command":"dump","args":[],"value":{"00":0,"01":0,"02":0,)", 0), 0u)
      << dump.out;
  EXPECT_NE(dump.out.find(R"("0E":32,)"), std::string::npos);
  const auto check = Ctl({"--simulate", "--json", "check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find(R"("verdict":"answers")"), std::string::npos) << check.out;
}

// A run that fails before its first command prints one object with only
// its error under --json, wherever --json stands before "--".
TEST_F(CtlContract, JsonSaysAnErrorBeforeAnyCommandAsOneObject) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {{"--json", "--bogus", "sw-reset"}, 2, "unknown option --bogus"},
      {{"--bogus", "--json", "sw-reset"}, 2, "unknown option --bogus"},
      {{"--json", "--simulate", "reg-read", "20"}, 2, "outside 00..1F"},
      {{"--json", "--simulate", "reg-write", "1f", "1", "smem-load", missing_}, 1, "missing.txt"},
      {{"--json", "--simulate", "-f", missing_}, 1, "missing.txt"},
      {{"--json", "--simulate", "-f" + bad_}, 2, "line 1"},
      {{"--json", "--device", "/nonexistent/parport4", "sw-reset"}, 1, "/nonexistent/parport4"},
      {{"--json", "--simulate", "--sim-state", (dir_ / "no-such" / "chip").string(), "sw-reset"},
       1,
       "no-such"},
      // The default delay given, so that Ctl() adds none: a server chooses its own.
      {{"--json", "--delay", "32767", "--remote", "127.0.0.1:1", "sw-reset"}, 1, "127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    const auto run = Ctl(c.args);
    EXPECT_EQ(run.status, c.status) << Joined(c.args) << run.err;
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << Joined(c.args) << run.out;
    nlohmann::json object;
    ASSERT_NO_THROW(object = nlohmann::json::parse(run.out)) << run.out;
    ASSERT_TRUE(object.is_object() && object.size() == 1 && object["error"].is_string()) << run.out;
    const std::string error = object["error"];
    EXPECT_NE(error.find(c.error), std::string::npos) << Joined(c.args) << error;
    EXPECT_NE(run.err.find(error), std::string::npos) << "said on standard error too: " << run.err;
  }
  // After "--" it is a command word: no JSON.
  const auto words = Ctl({"--simulate", "--", "--json"});
  EXPECT_EQ(words.status, 2);
  EXPECT_EQ(words.out, "");
}

// Every line --json prints parses as JSON, whatever bytes the arguments
// hold, and the command that failed says why in its "error" member.
TEST_F(CtlContract, JsonStaysValidAndNamesTheError) {
  const std::string folder = (dir_ / "a\\b").string();  // a backslash in the name
  std::filesystem::create_directories(folder);
  const std::string odd = folder + "/\xff\xfe cal \"1\".txt", later = (dir_ / "later.txt").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> errors;  // each object's "error" member, "" for none
  };
  const Case cases[] = {
      {{"smem-save", odd, "smem-verify", odd}, 0, {"", ""}},
      {{"smem-save", odd, "smem-write", "1", "3", "smem-verify", odd},
       1,
       {"", "", "1 SMEM location(s) differ"}},
      {{"smem-save", folder + "/missing/\x80.txt"}, 1, {"Cannot save SMEM"}},
      {{"reg-write", "1f", "a5", "smem-save", later, "regs-load", later},
       1,
       {"", "", "regs-load sent nothing"}},
      {{"--trace", "/dev/full", "reg-read", "1f"}, 1, {"trace"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--simulate", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = Ctl(args);
    EXPECT_EQ(run.status, c.status) << Joined(args) << run.err;
    std::istringstream in(run.out);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
      SCOPED_TRACE(line);
      nlohmann::json object;
      ASSERT_NO_THROW(object = nlohmann::json::parse(line));
      ASSERT_LT(n, c.errors.size());
      std::vector<std::string> names;
      for (const auto& word : c.args) {
        if (FindAction(word)) names.push_back(word);
      }
      ASSERT_LT(n, names.size());
      EXPECT_EQ(object["command"], names[n]);
      if (c.errors[n].empty()) {
        EXPECT_FALSE(object.contains("error"));
      } else {
        ASSERT_TRUE(object.contains("error"));
        EXPECT_NE(object["error"].get<std::string>().find(c.errors[n]), std::string::npos);
      }
      // An argument that is UTF-8 comes back as it was typed.
      for (const auto& word : object["args"]) {
        const std::string text = word.get<std::string>();
        if (text.find("a\\b") != std::string::npos && text.find('\xff') == std::string::npos &&
            text.find("\xef\xbf\xbd") == std::string::npos) {
          EXPECT_TRUE(std::find(c.args.begin(), c.args.end(), text) != c.args.end()) << text;
        }
      }
    }
    EXPECT_EQ(n, c.errors.size()) << run.out;
  }
  // Bytes that are not UTF-8 stand as U+FFFD; the rest of the word stays.
  const auto odd_run = Ctl({"--simulate", "--json", "smem-save", odd});
  const auto object = nlohmann::json::parse(odd_run.out);
  EXPECT_EQ(object["args"][0], folder + "/\xef\xbf\xbd\xef\xbf\xbd cal \"1\".txt");
}

TEST_F(CtlContract, AScriptSendsWhatTheSameChainSendsAsArguments) {
  const std::vector<std::string> chain = {"reg-write",  "1f",       "a5", "config",   "sdr",
                                          "smem-write", "4",        "9",  "quad-set", "10",
                                          "on",         "reg-read", "1f"};
  std::ofstream(script_) << "# a chain\nreg-write 1f a5\n\nconfig sdr   # comment\nsmem-write 4 9\n"
                            "quad-set 10 on\n  reg-read 1f\n";
  RecordingBackend from_args, from_script;
  const auto a = Ctl(chain, &from_args);
  const auto s = Ctl({"-f", script_}, &from_script);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, a.out);
  EXPECT_EQ(from_script.Ops(), from_args.Ops());

  std::ofstream(script_) << "reg-write 1f a5\nreg-read 1f\nsmem-write 1 300\n";
  RecordingBackend port;
  const auto bad = Ctl({"-f", script_}, &port);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find(", line 3: smem-write: VALUE"), std::string::npos) << bad.err;
  EXPECT_TRUE(port.Ops().empty());
  std::ofstream(script_) << "reg-read 1f reg-read 1e\n";
  EXPECT_NE(Ctl({"-f", script_}, &port).err.find("line 1: one command a line"), std::string::npos);
}

TEST_F(CtlContract, SmemVerifyListsEachDifferentLocation) {
  EXPECT_EQ(Ctl({"--simulate", "smem-load", good_, "smem-verify", good_}).status, 0);
  const auto changed =
      Ctl({"--simulate", "smem-load", good_, "smem-write", "2", "7", "smem-verify", good_});
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.out, "location 2: file 2, chip 7\n");
  EXPECT_NE(changed.err.find("1 SMEM location(s) differ"), std::string::npos);
}

TEST_F(CtlContract, TheBoardCheckTellsAnswerFromAllOnesAndAllZeros) {
  const auto answers = Ctl({"--simulate", "check"});
  EXPECT_EQ(answers.status, 0) << answers.out;
  EXPECT_NE(answers.out.find("The board answers"), std::string::npos);
  const auto empty = Ctl({"--simulate", "--lpt2", "check"});
  EXPECT_EQ(empty.status, 3);
  EXPECT_NE(empty.out.find("Every bit of all 32 registers read as 1"), std::string::npos)
      << empty.out;
  RecordingBackend zeros;
  zeros.SetReadCallback([](std::uint16_t) { return lpt::StatusWithMiso(false); });
  const auto low = Ctl({"check"}, &zeros);
  EXPECT_EQ(low.status, 3);
  EXPECT_NE(low.out.find("read as 0"), std::string::npos) << low.out;
  EXPECT_EQ(test::Transactions(zeros.Ops()).size(), 32u) << "no write test without an answer";
  // Any name given to --device is surveyed, short or not a parport at all.
  for (const auto& [device, finding] :
       {std::pair{"/nonexistent/parport9", "/nonexistent/parport9 does not exist"},
        {"/tmp/nope", "/tmp/nope does not exist"},
        {"/dev/null", "/dev/null serves 0x378 and may be opened"}}) {
    const auto none = Ctl({"--device", device, "check"});
    EXPECT_EQ(none.status, 1) << device;
    EXPECT_NE(none.out.find(finding), std::string::npos) << none.out;
  }
}

TEST_F(CtlContract, AllOnesIsNotedOnStderrWithoutChangingTheExitCode) {
  const auto empty = Ctl({"--simulate", "--lpt2", "reg-read", "0e"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "FF\n");
  EXPECT_NE(empty.err.find("reg-read: every bit read as 1"), std::string::npos) << empty.err;
  const auto zero = Ctl({"--simulate", "reg-read", "1f"});
  EXPECT_EQ(zero.err, "") << "0x00 is a real answer";
}

TEST_F(CtlContract, SimulatedStateCarriesAcrossRunsAndConcurrentRunsTakeTurns) {
  const std::string state = (dir_ / "chip.state").string();
  ASSERT_EQ(Ctl({"--simulate", "--sim-state", state, "reg-write", "1f", "a5", "self-cal"}).status,
            0);
  const auto second = Ctl({"--simulate", "--sim-state", state, "reg-read", "1f", "calstat"});
  EXPECT_EQ(second.out, "A5\nSelf-CAL valid\n") << second.err;
  EXPECT_EQ(Ctl({"--simulate", "reg-read", "1f"}).out, "00\n")
      << "without it every run starts at power-on";

  // One run names the file, the other a link to it: they take turns all the same.
  const std::string shared = (dir_ / "shared.state").string(),
                    link = (dir_ / "link.state").string();
  std::filesystem::create_symlink("shared.state", link);
  auto runs = [&](const std::string& path, int first) {
    for (int i = 0; i < 6; ++i) {
      Ctl({"--simulate", "--sim-state", path, "smem-write", std::to_string(first + i), "1"});
    }
  };
  std::thread a(runs, shared, 10), b(runs, link, 40);
  a.join();
  b.join();
  std::vector<std::string> reads = {"--simulate", "--sim-state", shared};
  for (int loc : {10, 11, 12, 13, 14, 15, 40, 41, 42, 43, 44, 45}) {
    reads.push_back("smem-read");
    reads.push_back(std::to_string(loc));
  }
  std::string expected;
  for (int i = 0; i < 12; ++i) expected += "1\n";
  EXPECT_EQ(Ctl(reads).out, expected) << "no run's write was lost";
  std::ofstream(state) << "garbage\n";
  const auto broken = Ctl({"--simulate", "--sim-state", state, "reg-read", "1f"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("not a saved simulated chip"), std::string::npos) << broken.err;
}

// The simulated chip wired behind an emulated FT232H or FT2232H answers
// every command as it does on the simulated parallel port, transaction for
// transaction, on the usual pins and on others, with the usual delay.
TEST_F(CtlContract, BehindAnFtdiAdapterEveryCommandActsAsOnTheParallelPort) {
  const std::vector<std::vector<std::string>> chains = {
      {"reg-write", "1f", "a5", "reg-read", "1f", "dump"},
      {"config", "sdr,inv-dclk-in,extref", "calstat", "calclk-set", "5", "calclk-get"},
      {"self-cal", "calstat", "fuse-xfer", "uncal", "on", "calstat", "uncal", "off"},
      {"smem-write", "12", "250", "smem-read", "12", "fmem-read", "7", "smem-verify", good_},
      {"sync-mode", "on", "off", "quad-set", "10", "on", "quad-get", "sync-alarm", "sync-upd"},
      {"sw-reset", "hw-reset", "regs-save", (dir_ / "regs").string(), "regs-verify",
       (dir_ / "regs").string()},
      {"--delay", "3", "smem-load", good_, "smem-save", (dir_ / "smem").string()},
  };
  struct Wiring {
    const char* name;
    test::EmulatedUsbDevice device;
    const char* pins;
  };
  const Wiring wirings[] = {
      {"FT232H", test::EmulatedUsbDevice::Ft232h("QV0001"), "sclk=0,mosi=1,miso=2,cs=3"},
      {"FT2232H", test::EmulatedUsbDevice::Ft2232h("QV0002"), "sclk=0,mosi=1,miso=2,cs=3"},
      {"FT232H, other pins", test::EmulatedUsbDevice::Ft232h("QV0001"),
       "sclk=4,mosi=5,miso=6,cs=7"}};
  for (const auto& wiring : wirings) {
    for (const auto& chain : chains) {
      SCOPED_TRACE(std::string(wiring.name) + ": " + Joined(chain));
      const auto simulated_trace = dir_ / "sim.trace", adapter_trace = dir_ / "ftdi.trace";
      std::vector<std::string> a = {"--simulate", "--trace", simulated_trace.string()};
      a.insert(a.end(), chain.begin(), chain.end());
      const auto on_port = Ctl(a);
      const FtdiPins::Parsed parsed = FtdiPins::Parse(wiring.pins);
      ASSERT_FALSE(parsed.Failed()) << parsed.message;
      const FtdiPins pins = parsed.pins;
      test::EmulatedAdapter adapter({wiring.device}, pins);
      CtlRun run;
      {
        // A delay pass of 2.6 ns holds the usual delay for 85 byte periods.
        auto backend = FtdiBackend::Open(0x378, "", pins, 2.6, adapter.Factory());
        std::vector<std::string> b = {"--trace", adapter_trace.string()};
        b.insert(b.end(), chain.begin(), chain.end());
        run = Ctl(b, backend.get());
        EXPECT_EQ(backend->Fault().message, "");
      }
      EXPECT_EQ(run.status, on_port.status) << run.err;
      EXPECT_EQ(run.out, on_port.out);
      EXPECT_EQ(test::Transactions(test::TraceOps(adapter_trace)),
                test::Transactions(test::TraceOps(simulated_trace)));
      // Every line of the trace too: the samples arrive in one exchange, and the
      // trace still shows each where it was taken.
      EXPECT_EQ(test::ReadFile(adapter_trace.string()), test::ReadFile(simulated_trace.string()));
      EXPECT_LE(adapter.emulator.counters().max_unread,
                static_cast<std::int64_t>(adapter.emulator.RxFifoSize()));
      EXPECT_EQ(adapter.emulator.counters().write_timeouts, 0);
    }
  }
}

// A fault met while a command runs: nothing of its result is printed, and the
// chain stops there with exit 1.
TEST_F(CtlContract, AfterAnAdapterFaultNoValueIsPrinted) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    // The reads one command makes, on an adapter of its own.
    std::int64_t reads_of_one = 0;
    {
      test::EmulatedAdapter probe;
      auto backend = FtdiBackend::Open(0x378, "", FtdiPins{}, 2.6, probe.Factory());
      probe.emulator.ResetCounters();
      ASSERT_EQ(Ctl({"smem-read", "5"}, backend.get()).status, 0);
      reads_of_one = probe.emulator.counters().read_calls;
      ASSERT_GT(reads_of_one, 0);
    }
    test::EmulatedAdapter adapter;
    auto backend = FtdiBackend::Open(0x378, "", FtdiPins{}, 2.6, adapter.Factory());
    std::vector<std::string> args = {"smem-read", "5", "smem-read", "5", "reg-read", "1f"};
    if (json) args.insert(args.begin(), "--json");
    // Unplugged during the second command.
    adapter.emulator.FailRead(static_cast<int>(reads_of_one) + 1, LIBUSB_ERROR_NO_DEVICE, true);
    const auto run = Ctl(args, backend.get());
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.out);
    std::vector<std::string> printed;
    for (std::string line; std::getline(lines, line);) printed.push_back(line);
    // With --json the failed command's object says why, and holds no value.
    ASSERT_EQ(printed.size(), json ? 2u : 1u) << run.out << "only the first command's value";
    EXPECT_EQ(printed[0], json ? "{\"command\":\"smem-read\",\"args\":[\"5\"],\"value\":" +
                                     std::to_string(adapter.chip.Smem(5)) + "}"
                               : std::to_string(adapter.chip.Smem(5)));
    if (json) {
      const auto failed = nlohmann::json::parse(printed[1]);
      EXPECT_EQ(failed["command"], "smem-read");
      EXPECT_FALSE(failed.contains("value")) << printed[1];
      EXPECT_NE(failed["error"].get<std::string>().find("unplugged"), std::string::npos)
          << printed[1];
    }
    EXPECT_NE(run.err.find("smem-read: FTDI adapter"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unplugged"), std::string::npos) << run.err;
  }
}

// What was read after the adapter failed is not written over a good file.
TEST_F(CtlContract, AFileSavedWhileTheAdapterFailsIsLeftAsItWas) {
  for (const char* command : {"smem-save", "regs-save"}) {
    SCOPED_TRACE(command);
    const auto file = dir_ / "kept";
    std::ofstream(file) << "what was there\n";
    test::EmulatedAdapter adapter;
    auto backend = FtdiBackend::Open(0x378, "", FtdiPins{}, 0, adapter.Factory());
    adapter.emulator.FailRead(4, LIBUSB_ERROR_NO_DEVICE, true);
    const auto run = Ctl({command, file.string()}, backend.get());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unplugged"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("left as it was"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadFile(file), "what was there\n");
  }
}

TEST_F(CtlContract, TheManualPageNamesEveryCommandAndOptionOfTheHelp) {
  const std::string page = test::ReadFile(QV_MANUALS_DIR "/qv4183ctl.1");
  ASSERT_FALSE(page.empty());
  auto roff = [](std::string word) {
    std::string escaped;
    for (const char c : word) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
  };
  std::istringstream help(Ctl({"--help"}).out);
  int commands = 0;
  bool in_commands = false;
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("Commands", 0) == 0) in_commands = true;
    if (line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first.rfind("-", 0) == 0) first = first.substr(0, first.find_first_of(",=["));
    EXPECT_NE(page.find(roff(first)), std::string::npos) << first << " is not in the manual page";
    commands += in_commands;
  }
  EXPECT_EQ(commands, static_cast<int>(Actions().size()) + 1) << "check and each row";
}

#ifdef QV_CTL_BINARY
int Shell(const std::string& command) {
  return test::RunShell(command).status;
}

TEST_F(CtlContract, LostOutputIsAFailure) {
  const std::string ctl = std::string(QV_CTL_BINARY) + " --delay 1";
  EXPECT_EQ(Shell(ctl + " --simulate reg-read 1f > /dev/full 2>/dev/null"), 1);
  EXPECT_EQ(Shell(ctl + " --simulate dump > /dev/full 2>/dev/null"), 1);
  EXPECT_EQ(Shell(ctl + " --simulate --trace /dev/full sw-reset 2>/dev/null"), 1);
  EXPECT_EQ(Shell(ctl + " --simulate --vcd /dev/full sw-reset 2>/dev/null"), 1);
  EXPECT_EQ(Shell(ctl + " --simulate reg-read 1f > /dev/null"), 0);
  // Beyond the file-size limit (ulimit -f, in KiB) every file the program
  // writes fails as on a full disk: a message, exit 1, no temporary left,
  // an old file as it was.
  struct Limited {
    int kib;
    std::string args;  // FILE stands for the file written
    const char* says;
  };
  const Limited limited[] = {
      {0, "smem-save FILE", "Cannot save SMEM"},
      {0, "regs-save FILE", "Cannot save the configuration"},
      {1, "--trace FILE dump", "writing trace file"},
      {1, "--vcd FILE dump", "waveform file"},
      {0, "--sim-state FILE reg-write 1f a5", "cannot save the simulated state"},
      {0, "dump >FILE", "writing standard output failed"},
  };
  // As from a login shell: a signal this process ignores, its children ignore too.
  const auto inherited = std::signal(SIGXFSZ, SIG_DFL);
  for (const auto& c : limited) {
    test::TempDir dir;
    const auto file = dir / "out";
    const bool save = c.args.find("-save") != std::string::npos;
    if (save) std::ofstream(file) << "old\n";
    std::string args = c.args;
    args.replace(args.find("FILE"), 4, file.string());
    const auto run = test::RunShell("ulimit -f " + std::to_string(c.kib) + "; " + ctl +
                                    " 2>&1 --simulate " + args);
    EXPECT_EQ(run.status, 1) << c.args << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    if (c.args.find('>') == std::string::npos) {
      const auto said = run.out.find("File too large (beyond the file-size limit, ulimit -f)");
      EXPECT_NE(said, std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("File too large", said + 1), std::string::npos)
          << c.args << ": said twice\n"
          << run.out;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.')
          << c.args << ": a temporary file was left";
    }
    if (save) {
      EXPECT_EQ(test::ReadFile(file), "old\n") << c.args;
    }
  }
  std::signal(SIGXFSZ, inherited);
}

// A run that finds the simulated state locked says which process holds it,
// and goes on when that one lets go.
TEST_F(CtlContract, ARunWaitingForTheSimulatedStateSaysWhomItWaitsFor) {
  const std::string state = (dir_ / "chip.state").string();
  auto holder = std::make_unique<SimStateFile>(state);
  ASSERT_EQ(holder->Error().message, "");
  std::FILE* run =
      ::popen(("timeout 20 " + std::string(QV_CTL_BINARY) + " --simulate --sim-state " + state +
               " reg-write 1f a5 2>&1; echo status $?")
                  .c_str(),
              "r");
  ASSERT_NE(run, nullptr);
  char line[512] = {};
  const bool told = std::fgets(line, sizeof line, run) != nullptr;
  holder.reset();
  std::string rest;
  for (char more[512]; std::fgets(more, sizeof more, run);) rest += more;
  ::pclose(run);
  EXPECT_TRUE(told);
  EXPECT_EQ(std::string(line), "qv4183ctl: waiting for process " + std::to_string(::getpid()) +
                                   ", which holds " + state + ".lock\n");
  EXPECT_EQ(rest, "status 0\n");
}

// A save to what standard output writes to, a file or a pipe, puts the
// content in its place among the other commands' output.
TEST_F(CtlContract, ASaveToStandardOutputKeepsTheOutputAroundIt) {
  const std::string ctl = std::string(QV_CTL_BINARY) + " --delay 1";
  const auto out = dir_ / "out.txt", reference = dir_ / "reference.txt";
  ASSERT_EQ(Shell(ctl + " --simulate smem-save " + reference.string()), 0);
  for (const char* save : {"regs-save", "smem-save"}) {
    for (const std::string& target : {std::string("/dev/stdout"), out.string()}) {
      for (const std::string& into : {" > " + out.string(), " | cat > " + out.string()}) {
        if (into[1] == '|' && target == out.string()) continue;  // a pipe has no name
        const std::string line =
            ctl + " --simulate calstat " + save + " " + target + " calclk-get" + into;
        EXPECT_EQ(Shell(line), 0) << line;
        const std::string text = test::ReadFile(out);
        EXPECT_EQ(text.rfind("Factory-CAL valid\n", 0), 0u) << line << "\n" << text;
        EXPECT_TRUE(text.ends_with("\n0\n")) << line << "\n" << text;
        const std::string saved = std::string(save) == "smem-save"
                                      ? test::ReadFile(reference)
                                      : "# QV4183 register configuration\n";
        EXPECT_NE(text.find("valid\n" + saved), std::string::npos) << line << "\n" << text;
      }
    }
  }
}

// No file the program writes goes through a link that another user put in
// a sticky folder everyone may write (as /tmp): the file it names stays as
// it was. The program's own links there are followed.
TEST_F(CtlContract, EveryFileWrittenRefusesAnotherUsersLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
  const std::string ctl = std::string(QV_CTL_BINARY) + " --delay 1";
  for (const char* args : {"smem-save FILE", "regs-save FILE", "--trace FILE sw-reset",
                           "--vcd FILE sw-reset", "--sim-state FILE sw-reset"}) {
    for (const auto& [owner, victim_exists] :
         {std::pair{1234u, true}, {1234u, false}, {0u, true}, {0u, false}}) {
      if (victim_exists && std::string(args).starts_with("--sim-state"))
        continue;  // not a chip's state
      test::TempDir dir;
      const auto shared = dir / "shared";
      std::filesystem::create_directories(shared);
      ::chmod(shared.c_str(), 01777);
      if (victim_exists) std::ofstream(dir / "victim") << "precious\n";
      std::filesystem::create_symlink(dir / "victim", shared / "qv.out");
      ASSERT_EQ(::lchown((shared / "qv.out").c_str(), owner, owner), 0);
      std::string line = args;
      line.replace(line.find("FILE"), 4, (shared / "qv.out").string());
      const auto run = test::RunShell(ctl + " --simulate " + line + " 2>&1");
      if (owner != 0) {
        EXPECT_EQ(run.status, 1) << line << ": " << run.out;
        EXPECT_NE(run.out.find("symbolic link of another user (uid 1234) in the shared folder"),
                  std::string::npos)
            << line << ": " << run.out;
        EXPECT_EQ(std::filesystem::exists(dir / "victim"), victim_exists) << line;
        if (victim_exists) {
          EXPECT_EQ(test::ReadFile(dir / "victim"), "precious\n") << line;
        }
      } else {
        EXPECT_EQ(run.status, 0) << line << ": " << run.out;
        EXPECT_TRUE(std::filesystem::is_symlink(shared / "qv.out")) << line;
        const std::string written = test::ReadFile(dir / "victim");
        EXPECT_TRUE(!written.empty() && written != "precious\n")
            << line << ": its own link is followed";
      }
    }
  }
}

// A shell line's exit status and what it printed (both streams).
std::pair<int, std::string> ShellOutput(const std::string& line) {
  const test::ShellRun run = test::RunShell("(" + line + ") 2>&1");
  return {run.status, run.out};
}

// "-" is standard output for a save, as it is standard input for a load;
// standard input is read once in a run.
TEST_F(CtlContract, StandardInputAndOutputStandForFiles) {
  const std::string ctl = std::string(QV_CTL_BINARY) + " --delay 1 --simulate";
  const std::string reference = (dir_ / "reference.txt").string(),
                    out = (dir_ / "out.txt").string();
  ASSERT_EQ(Shell(ctl + " smem-save " + reference), 0);
  const std::string smem = test::ReadFile(reference);
  struct Case {
    std::string line;
    int status;
    std::string printed;  // what stdout and stderr hold; a part of it when `whole` is false
    bool whole = true;
  };
  const Case cases[] = {
      {ctl + " smem-save -", 0, smem},
      {ctl + " calstat smem-save - calclk-get", 0, "Factory-CAL valid\n" + smem + "0\n"},
      {ctl + " regs-save - | head -n 1", 0, "# QV4183 register configuration\n"},
      {ctl + " smem-save - > " + out + " && cmp " + out + " " + reference, 0, ""},
      {ctl + " smem-load - smem-verify " + reference + " < " + reference, 0, ""},
      {ctl + " --json smem-save -", 2, "smem-save: - (standard output) carries --json's objects",
       false},
      {"echo smem-load - | " + ctl + " -f -", 2,
       "standard input (-) was already read by the script (-f -)", false},
      {ctl + " smem-load - smem-verify - < " + reference, 2,
       "standard input (-) was already read by smem-load", false},
  };
  for (const auto& c : cases) {
    const auto [status, printed] = ShellOutput("cd " + dir_.Path().string() + " && " + c.line);
    EXPECT_EQ(status, c.status) << c.line << "\n" << printed.substr(0, 500);
    if (c.whole) {
      EXPECT_EQ(printed, c.printed) << c.line;
    } else {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << c.line << "\n" << printed;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "-")) << "no file named -";
  // A save to a full standard output fails, and speaks of no file kept.
  const auto [status, said] = ShellOutput(ctl + " smem-save - > /dev/full");
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("Cannot save SMEM"), std::string::npos) << said;
  EXPECT_EQ(said.find("left as it was"), std::string::npos) << said;
}

// A save interrupted by INT, TERM or HUP removes its temporary file and
// leaves the old file as it was. A signal the program was started with
// ignored (nohup, a script's background job) stays ignored: the save goes
// on and succeeds.
TEST_F(CtlContract, AnInterruptedSaveLeavesTheOldFileAndNoTemporary) {
  struct Case {
    int signal;
    bool ignored;
  };
  for (const auto [signal, ignored] :
       {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, true},
        Case{SIGTERM, true}, Case{SIGHUP, true}}) {
    test::TempDir dir;
    const auto path = dir / "cal.txt";
    std::ofstream(path) << "old\n";
    // The save's trace goes into a pipe nobody reads: the save stops once
    // the pipe is full (its trace is several times the pipe's size), its
    // temporary file made, until the test reads on.
    const auto trace = dir / "trace";
    ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
    const int reader = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDERR_FILENO);
      if (ignored) std::signal(signal, SIG_IGN);
      ::execl(QV_CTL_BINARY, QV_CTL_BINARY, "--simulate", "--delay", "1", "--trace", trace.c_str(),
              "smem-save", path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool temp_seen = false;
    for (int i = 0; i < 2000 && !temp_seen; ++i) {
      ::usleep(5000);
      for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        temp_seen |= e.path().filename().string()[0] == '.';
    }
    EXPECT_TRUE(temp_seen);
    ::kill(child, signal);
    // Its trace let through: it stops at the next location, or goes on when
    // it ignores the signal.
    ::fcntl(reader, F_SETFL, 0);
    for (char chunk[65536]; ::read(reader, chunk, sizeof chunk) > 0;) {
    }
    ::close(reader);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove(trace);
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "ignored signal " << signal << ": " << status;
      const std::string saved = test::ReadFile(path);
      EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 132)
          << "ignored signal " << signal << ": " << saved;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
      EXPECT_EQ(test::ReadFile(path), "old\n");
    }
    int entries = 0;  // the trace removed, the saved file alone
    for (auto it = std::filesystem::directory_iterator(dir.Path());
         it != std::filesystem::directory_iterator(); ++it) {
      ++entries;
    }
    EXPECT_EQ(entries, 1) << "signal " << signal << ": a temporary file was left";
  }
}
#endif

}  // namespace
}  // namespace qv
