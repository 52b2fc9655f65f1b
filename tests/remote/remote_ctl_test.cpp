// qv4183ctl --remote against qv4183ctl on a local simulated board: every
// command of the catalogue gives the same standard output, standard error,
// exit status, trace and waveform, and the files it writes hold the same.
// The server's board keeps its state from command to command, so the local
// runs keep theirs in a --sim-state file.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "backends/recording_backend.h"
#include "cli/ctl.h"
#include "link/lpt_lines.h"
#include "remote/remote_board.h"
#include "session/action_catalogue.h"
#include "support/action_samples.h"
#include "support/board_server_fixture.h"
#include "support/loopback_listener.h"
#include "support/temp_files.h"

namespace qv {
namespace {

struct CtlRun {
  int status;
  std::string out, err, trace, vcd, written;
};

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += w + " ";
  return text;
}

// The file without its "# date:" line, which names the second it was made.
std::string Undated(const std::filesystem::path& path) {
  std::istringstream in(test::ReadFile(path));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# date:", 0) != 0) text += line + "\n";
  }
  return text;
}

class RemoteCtl : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QV4183_VCD_TIME", "passes", 1); }
  void TearDown() override { ::unsetenv("QV4183_VCD_TIME"); }

  CtlRun Ctl(std::vector<std::string> options, const std::vector<std::string>& words) {
    const auto trace = dir_ / "trace", vcd = dir_ / "vcd";
    options.insert(options.end(), {"--trace", trace.string(), "--vcd", vcd.string()});
    options.insert(options.end(), words.begin(), words.end());
    std::filesystem::remove(files_.output);
    std::ostringstream out, err;
    CtlRun run{ctl::Main(options, out, err), out.str(),           err.str(),
               test::ReadFile(trace),        test::ReadFile(vcd), {}};
    if (std::filesystem::exists(files_.output)) run.written = Undated(files_.output);
    return run;
  }
  CtlRun Local(const std::vector<std::string>& words) {
    return Ctl({"--simulate", "--delay", "1", "--sim-state", (dir_ / "chip").string()}, words);
  }
  CtlRun Remote(const std::vector<std::string>& words, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--remote", server_.Address()});
    return Ctl(options, words);
  }
  // Returns the exit status both gave.
  int ExpectSame(const std::vector<std::string>& words) {
    const CtlRun local = Local(words);
    const CtlRun remote = Remote(words);
    const std::string chain = Joined(words);
    EXPECT_EQ(remote.status, local.status) << chain << remote.err;
    EXPECT_EQ(remote.out, local.out) << chain;
    EXPECT_EQ(remote.err, local.err) << chain;
    EXPECT_EQ(remote.trace, local.trace) << chain;
    EXPECT_EQ(remote.vcd, local.vcd) << chain;
    EXPECT_EQ(remote.written, local.written) << chain;
    EXPECT_FALSE(local.trace.empty()) << chain;
    return local.status;
  }

  test::TempDir dir_;
  test::SampleFiles files_ = test::MakeSampleFiles(dir_.Path());
  test::TestServer server_;
};

TEST_F(RemoteCtl, EveryCommandGivesWhatItGivesLocally) {
  for (const Action* action : Actions()) {
    ExpectSame(test::SampleWords(*action, files_));
    std::vector<std::string> json = test::SampleWords(*action, files_);
    json.insert(json.begin(), "--json");
    ExpectSame(json);
  }
}

TEST_F(RemoteCtl, ChainsDifferencesFailuresAndTheCheckAsLocally) {
  const std::string smem = files_.smem.string(), config = files_.configuration.string();
  const std::string missing = (dir_ / "missing").string(), folder = dir_.Path().string();
  const std::string output = files_.output.string();
  std::ofstream(dir_ / "bad") << " 1 \r\n two \r\n";
  const std::string bad = (dir_ / "bad").string();
  struct Case {
    std::vector<std::string> chain;
    int status;
  };
  const Case cases[] = {
      {{"smem-load", smem, "smem-write", "2", "9", "smem-verify", smem}, 1},  // a difference
      {{"reg-write", "1f", "a5", "reg-read", "1f", "dump"}, 0},
      {{"regs-load", config, "regs-verify", config}, 0},
      {{"reg-write", "1f", "00", "regs-verify", config, "calstat"}, 1},  // a difference
      {{"smem-save", output, "smem-verify", output}, 0},                 // read when its turn comes
      {{"regs-save", output, "regs-load", output}, 0},
      {{"smem-save", folder}, 1},  // refused before anything is sent
      {{"regs-save", folder, "reg-read", "0"}, 1},
      {{"smem-load", missing}, 1},  // nothing sent
      {{"smem-load", bad}, 2},
      {{"reg-read", "20"}, 2},
      {{"sync-mode", "on", "off", "quad-set", "10", "on", "quad-get", "sync-alarm"}, 0},
      {{"check"}, 0},
      {{"--json", "check"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpectSame(c.chain), c.status) << Joined(c.chain);
}

TEST_F(RemoteCtl, AServerThatCannotBeReachedOrRefusesIsExitOneWithTheCause) {
  // Another client holds the lock: changes are refused, queries answer.
  test::RawClient holder(server_.Port());
  ASSERT_EQ(holder.Query("SYST:LOCK:REQ?"), "1");
  const CtlRun refused = Remote({"reg-read", "1f", "reg-write", "1f", "01", "reg-read", "1f"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(
      refused.err.find("refused reg-write: Command protected; the board is locked by 127.0.0.1:"),
      std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out.find('\n'), refused.out.size() - 1)
      << "the first read ran, nothing after the refusal";

  // Options that choose a local port do not go with --remote.
  for (const char* option : {"--simulate", "--lpt2", "--delay=5"}) {
    const CtlRun clash = Remote({"reg-read", "1f"}, {option});
    EXPECT_EQ(clash.status, 2) << option;
    EXPECT_NE(clash.err.find("the server's own options choose its port"), std::string::npos)
        << clash.err;
  }
  std::ostringstream out, err;
  EXPECT_EQ(ctl::Main({"--secret-file", "x", "reg-read", "1f"}, out, err), 2);
  EXPECT_NE(err.str().find("--secret-file goes with --remote"), std::string::npos) << err.str();
}

TEST(RemoteCtlServerGone, IsExitOneNamingTheServer) {
  std::uint16_t port;
  {
    test::TestServer server;
    port = server.Port();
  }
  std::ostringstream out, err;
  EXPECT_EQ(
      ctl::Main({"--remote", "127.0.0.1:" + std::to_string(port), "reg-read", "1f"}, out, err), 1);
  EXPECT_NE(err.str().find("cannot reach the board server 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << err.str();
}

// A server that answers the client's greeting as qv4183-server does, then
// takes the next message and either closes at once or says nothing: how the
// client ended the connection is kept (a reset, or an orderly close).
class VanishingServer {
 public:
  explicit VanishingServer(bool close) {
    thread_ = std::thread([this, close] { Serve(close); });
  }
  ~VanishingServer() { thread_.join(); }
  std::string Address() const { return listener_.Address(); }
  // After the thread has ended: how the client's side ended.
  std::string Ending() {
    thread_.join();
    thread_ = std::thread([] {});
    return ending_;
  }

 private:
  void Serve(bool close) {
    const int fd = listener_.Accept();
    std::string input;
    auto line = [&]() -> bool {
      char c;
      input.clear();
      for (;;) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) {
          ending_ = n == 0 ? "closed" : errno == ECONNRESET ? "reset" : std::strerror(errno);
          return false;
        }
        if (c == '\n') return true;
        input += c;
      }
    };
    // The greeting: its port and delay, then no errors.
    if (line() && line()) {
      const std::string answer = "\"LPT1 0x378, simulated QV4183\";1\n0,\"No error\"\n";
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      // The action and the marker after it, read before closing (a close
      // with input unread would be a reset).
      if (line() && line() && close) ending_ = "sent";
      while (!close && line()) {
      }
    }
    ::close(fd);
  }
  test::LoopbackListener listener_;
  std::thread thread_;
  std::string ending_;
};

TEST(RemoteCtlServerGone, AfterACommandWasSentTheClientSaysItMayHaveRun) {
  struct Case {
    bool close;  // the server closes, or stays silent past --timeout
    const char* says;
    const char* ending;  // how the server saw the client go
  };
  const Case cases[] = {
      {true, "closed the connection after reg-write was sent: it may have run", "sent"},
      {false,
       "gave no answer within 300 ms after reg-write was sent: it may have run (a longer "
       "--timeout or timeout= waits longer)",
       "reset"},
  };
  for (const auto& c : cases) {
    VanishingServer server(c.close);
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Main({"--remote", server.Address(), "--timeout", "0.3", "reg-write", "1f", "5"},
                        out, err),
              1);
    EXPECT_NE(err.str().find("the board server " + server.Address() + " " + c.says),
              std::string::npos)
        << err.str();
    // A client that gives up resets the connection: the server then
    // cancels what it had queued of it.
    EXPECT_EQ(server.Ending(), c.ending);
  }
}

TEST(RemoteCtlTimeout, IsSecondsAndGoesWithRemote) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--timeout", "5", "reg-read", "1f"}, "--timeout goes with --remote"},
      {{"--remote", "127.0.0.1", "--timeout", "0.05", "reg-read", "1f"},
       "--timeout \"0.05\" must be seconds from 0.1 to 86400"},
      {{"--remote", "127.0.0.1", "--timeout=1e3", "reg-read", "1f"}, "--timeout \"1e3\""},
      {{"--remote", "127.0.0.1", "--timeout", "", "reg-read", "1f"}, "--timeout needs a value"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Main(c.args, out, err), 2) << c.args[1];
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
  }
  // A short action waits the timeout; one on many memory locations more.
  RemoteOptions options;
  options.answer_timeout = std::chrono::seconds(2);
  const Invocation read{&ActionNamed("reg-read"), {0x1f}, {}};
  EXPECT_EQ(AnswerTimeout(options, read), std::chrono::seconds(2));
  const Invocation save{&ActionNamed("smem-save"), {FileValue{"smem.txt", nullptr}}, {}};
  EXPECT_EQ(AnswerTimeout(options, save), std::chrono::seconds(2 * (1 + 132 / 16)));
}

// The board check's exit status means the same through a server: 0 the
// board answers, 3 none answers, 1 the port cannot be used.
TEST(RemoteCtlCheck, EachVerdictIsTheLocalChecksExitStatus) {
  struct Case {
    const char* what;
    std::function<void(RecordingBackend&)> make;  // the port both sides check
    int status;
  };
  const Case cases[] = {
      {"nothing drives the data line", [](RecordingBackend&) {}, 3},
      {"the data line held low",
       [](RecordingBackend& port) {
         port.SetReadCallback([](std::uint16_t) { return lpt::StatusWithMiso(false); });
       },
       3},
      {"the port fails", [](RecordingBackend& port) { port.SetFault({"the adapter went away"}); },
       1},
  };
  for (const Case& c : cases) {
    RecordingBackend local_port, served_port;
    c.make(local_port);
    c.make(served_port);
    std::ostringstream local_out, local_err;
    EXPECT_EQ(ctl::Main({"--delay", "1", "check"}, local_out, local_err, &local_port), c.status)
        << c.what;
    SessionOptions session = test::TestServer::SimulatedSession();
    session.backend = &served_port;
    test::TestServer server({}, session);
    std::ostringstream out, err;
    EXPECT_EQ(ctl::Main({"--remote", server.Address(), "check"}, out, err), c.status)
        << c.what << ": " << err.str();
    EXPECT_EQ(out.str(), local_out.str()) << c.what;
  }
  test::TestServer answering;
  std::ostringstream out, err;
  EXPECT_EQ(ctl::Main({"--remote", answering.Address(), "check"}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("The board answers"), std::string::npos) << out.str();
}

TEST(RemoteCtlSecret, TheClientsSecretComesFromAFileOnlyItsOwnerReads) {
  test::TempDir dir;
  const std::string text = "s3cret with ; and \" inside";
  server::ServerConfig config;
  config.secret = text;
  test::TestServer server(config);
  const auto secret = dir / "secret";
  std::ofstream(secret) << text << "\n";
  std::filesystem::permissions(
      secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto ctl = [&](std::vector<std::string> args, std::string& err) {
    std::ostringstream out, e;
    args.insert(args.begin(), {"--remote", server.Address()});
    const int status = ctl::Main(args, out, e);
    err = e.str();
    return status;
  };
  std::string err;
  EXPECT_EQ(ctl({"--secret-file", secret.string(), "reg-write", "1f", "3c"}, err), 0) << err;
  EXPECT_EQ(ctl({"reg-read", "1f"}, err), 1);
  EXPECT_NE(err.find("it wants the secret: --secret-file"), std::string::npos) << err;
  const auto wrong = dir / "wrong";
  std::ofstream(wrong) << "not it, though long enough\n";
  std::filesystem::permissions(wrong, std::filesystem::perms::owner_read);
  EXPECT_EQ(ctl({"--secret-file", wrong.string(), "reg-read", "1f"}, err), 1);
  EXPECT_NE(err.find("refused the secret"), std::string::npos) << err;
  std::filesystem::permissions(secret, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(ctl({"--secret-file", secret.string(), "reg-read", "1f"}, err), 1);
  EXPECT_NE(err.find("others may read or write it (mode 0640): chmod 600"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
  EXPECT_EQ(server.Log().find("s3cret"), std::string::npos) << server.Log();
}

}  // namespace
}  // namespace qv
