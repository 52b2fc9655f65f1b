// The board server from its clients' side, on loopback: who gets in, the
// lock between two clients, the limits, and actions that stay whole when
// their client goes away.

#include "server/board_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "remote/action_wire.h"
#include "session/action_catalogue.h"
#include "support/board_gate.h"
#include "support/board_server_fixture.h"
#include "support/guess_pacing.h"
#include "support/manual_clock.h"

namespace qv {
namespace {

using test::ManualClock;
using test::RawClient;
using test::TestServer;
using namespace std::chrono_literals;

constexpr const char* kSecret = "correct horse battery staple";

using test::Advance;

bool Logged(const TestServer& server, const std::string& text) {
  return server.Log().find(text) != std::string::npos;
}

server::ServerConfig WithSecret() {
  server::ServerConfig config;
  config.secret = kSecret;
  config.limits.backoff.first = 0ms;  // the back-off has tests of its own
  return config;
}

// A wrong secret from 127.0.0.1 with a wait far longer than any test.
server::ServerConfig WithLongBackoff() {
  server::ServerConfig config = WithSecret();
  config.limits.backoff.first = config.limits.backoff.longest = 1min;
  return config;
}

void SendWrongSecret(TestServer& server, RawClient& guesser) {
  guesser.Send("SYST:PASS \"correct horse\"\n");
  ASSERT_TRUE(server.WaitForLog("wrong secret: 127.0.0.1 waits 60 s")) << server.Log();
}

TEST(BoardServer, ASecretIsNeededBeforeAnythingButIdentificationAndNeverEchoedOrLogged) {
  TestServer server(WithSecret());
  {
    RawClient client(server.Port());
    // Identification answers before the secret, and is no try.
    EXPECT_EQ(client.Query("*IDN?"), std::string("QV4183,qv4183-server,0,") + QV_VERSION);
    client.Send("REG:VAL? 31;SYST:ERR?\n");  // nothing of it runs: no answer (try 1)
    EXPECT_EQ(client.Query("SYST:ERR?"),
              "-203,\"Command protected; send the secret first (SYSTem:PASSword:CENable)\"");
    client.Send(std::string(kSecret) + "\n");  // the secret alone, as a header: not echoed (try 2)
    const std::string error = client.Query("SYST:ERR?");
    EXPECT_EQ(error.rfind("-10", 0), 0u) << error;
    EXPECT_EQ(error.find("horse"), std::string::npos) << error;
    client.Send("SYST:PASS \"correct horse\"\n");  // try 3
    EXPECT_TRUE(client.Closed()) << "three failed tries close the connection";
  }
  {
    RawClient client(server.Port());
    client.Send("SYST:PASS \"correct horse\"\n");
    EXPECT_EQ(client.Query("SYST:ERR?"), "-224,\"Illegal parameter value; the secret is wrong\"");
    client.Send(std::string("SYST:PASS:CEN \"") + kSecret + "\"\n");
    EXPECT_EQ(client.Query("*IDN?"), std::string("QV4183,qv4183-server,0,") + QV_VERSION);
    EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"");
  }
  {
    RawClient client(server.Port());  // as a block, the form qv4183ctl sends
    const std::string length = std::to_string(std::strlen(kSecret));
    client.Send("SYST:PASS #" + std::to_string(length.size()) + length + kSecret + "\n");
    EXPECT_EQ(client.Query("REG:VAL 31,7;VAL? 31"), "7");
  }
  ASSERT_TRUE(server.WaitForLog("closing: too many tries"));
  EXPECT_NE(server.Log().find("secret accepted"), std::string::npos) << server.Log();
  EXPECT_EQ(server.Log().find("horse"), std::string::npos) << server.Log();
}

TEST(BoardServer, AWrongSecretMakesItsAddressWaitAndOnlyThatAddress) {
  TestServer server(WithLongBackoff());
  RawClient guesser(server.Port());
  SendWrongSecret(server, guesser);
  guesser.Send(std::string("SYST:PASS \"") + kSecret + "\";*IDN?\n");  // right, but it waits
  RawClient again(server.Port());
  EXPECT_TRUE(again.Closed()) << "a new connection from the address is closed at once";
  EXPECT_TRUE(
      server.WaitForLog("refused: a wrong secret came from this address; it may try again in"));
  RawClient other(server.Port(), "127.0.0.2");
  other.Send(std::string("SYST:PASS \"") + kSecret + "\"\n");
  EXPECT_EQ(other.Query("*IDN?"), std::string("QV4183,qv4183-server,0,") + QV_VERSION)
      << "another address is served";
  EXPECT_FALSE(guesser.Line(1ms).has_value()) << "the guesser's earlier message still waits";
}

// Wrong secrets queued before the first of them failed, in one write or on
// each of the address's four connections, are weighed one at a time: each
// only once the wait the one before it left is over (500 ms, doubling up
// to 30 s), never sooner, while a client with the secret from another
// address is served. Each connection closes at its third wrong one; what it
// queued beyond that is never weighed.
TEST(BoardServer, WrongSecretsQueuedAheadAreWeighedNoFasterThanTheBackOffAllows) {
  struct Case {
    int connections;
    int guesses;  // each connection's, in one write
  };
  for (const Case c : {Case{1, 5}, Case{4, 3}}) {
    SCOPED_TRACE(std::to_string(c.connections) + " connection(s) of " + std::to_string(c.guesses) +
                 " guesses");
    ManualClock clock;
    test::BoardGate gate;
    server::ServerConfig config = test::ConfigWithSecret(kSecret);
    config.limits.backoff = {500ms, 30s, 10min, 4096};
    config.limits.secret = 10min;  // the waits, not the secret's time, are under test
    config.clock = clock.Function();
    config.board_clock = gate.Clock();
    TestServer server(config);
    RawClient other(server.Port(), "127.0.0.2");
    other.Send(std::string("SYST:PASS \"") + kSecret + "\"\n");
    ASSERT_EQ(other.Query("*OPC?"), "1");

    // Every guess is read while the board is held, before any is weighed.
    gate.Shut();
    other.Send("*OPC?\n");
    gate.WaitForUnit();
    std::vector<std::unique_ptr<RawClient>> guessers;
    for (int i = 0; i < c.connections; ++i) {
      guessers.push_back(std::make_unique<RawClient>(server.Port()));
      std::string guesses;
      for (int g = 0; g < c.guesses; ++g) guesses += "SYST:PASS \"guess\"\n";
      ASSERT_TRUE(guessers.back()->Send(guesses));
    }
    for (int round = 0; round < 3; ++round) server.TimeMoved();  // accepted, then read
    gate.Open();
    ASSERT_EQ(other.Line(), "1");

    const int most = c.connections * std::min(c.guesses, 3);
    test::ExpectGuessesWeighedOneWaitApart(server, clock, other, most, 500ms, 30s);
    for (auto& g : guessers) EXPECT_TRUE(g->Closed()) << "closed at its third wrong secret";
    Advance(server, clock, 1min);
    EXPECT_EQ(other.Query("*OPC?"), "1");
    EXPECT_EQ(server.CountInLog("wrong secret: 127.0.0.1 waits"), static_cast<std::size_t>(most))
        << "what a closed connection queued is never weighed\n"
        << server.Log();
  }
}

TEST(BoardServer, AFloodOfStrangersIsLoggedInBriefWithACountOfWhatWasLeftOut) {
  ManualClock clock;
  server::ServerConfig config = WithLongBackoff();
  config.clock = clock.Function();
  TestServer server(config);
  RawClient guesser(server.Port());
  SendWrongSecret(server, guesser);
  const int flood = 100;
  for (int i = 0; i < flood; ++i) {
    RawClient c(server.Port());
    ASSERT_TRUE(c.Closed()) << i;
  }
  // "N log line(s) about clients without the secret dropped"
  const std::string note = " about clients without the secret dropped";
  int logged = 0, dropped = 0;
  // The flood came all at one time: the log had room for its first lines only.
  // The count of what was left out comes once it has room again.
  Advance(server, clock, 1min);
  {
    std::istringstream lines(server.Log());
    for (std::string line; std::getline(lines, line);) {
      logged += line.find("refused: a wrong secret came from this address") != std::string::npos;
      if (const auto at = line.find(note); at != std::string::npos) {
        const std::string head = line.substr(0, line.rfind(" log line", at));
        dropped += std::stoi(head.substr(head.rfind(' ') + 1));
      }
    }
  }
  EXPECT_LT(logged, flood) << "the log was kept short";
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(logged + dropped, flood) << "every refusal was logged or counted\n" << server.Log();
}

TEST(BoardServer, AClientThatNeverGivesTheSecretIsClosed) {
  ManualClock clock;
  server::ServerConfig config = WithSecret();
  config.limits.secret = 200ms;
  config.clock = clock.Function();
  TestServer server(config);
  RawClient client(server.Port());
  EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"") << "asking the errors is no try";
  Advance(server, clock, 199ms);
  EXPECT_FALSE(Logged(server, "no secret")) << server.Log();
  Advance(server, clock, 1ms);
  EXPECT_TRUE(Logged(server, "no secret within 200 ms")) << server.Log();
  EXPECT_TRUE(client.Closed());
}

TEST(BoardServer, AnAddressOtherThanLoopbackWantsASecret) {
  for (const char* listen : {"0.0.0.0:0", "[::]:0"}) {
    server::ServerConfig config;
    config.listen = listen;
    std::ostringstream log;
    server::BoardServer server(config, log, {});
    EXPECT_NE(server.Listen().find("is not a loopback address: give --secret-file"),
              std::string::npos)
        << listen;
  }
  for (const char* listen : {"127.0.0.1", "localhost:5025", "[::1", "127.0.0.1:70000"}) {
    server::ServerConfig config;
    config.listen = listen;
    std::ostringstream log;
    server::BoardServer server(config, log, {});
    EXPECT_NE(server.Listen(), "") << listen;
  }
}

TEST(BoardServer, TheLockKeepsOtherClientsFromChangingTheChipButNotFromAsking) {
  TestServer server;
  RawClient a(server.Port()), b(server.Port());
  EXPECT_EQ(a.Query("SYST:LOCK:REQ?"), "1");
  EXPECT_EQ(a.Query("SYST:LOCK:REQ?"), "1") << "asking again keeps it";
  EXPECT_EQ(b.Query("SYST:LOCK:REQ?"), "0");
  EXPECT_EQ(a.Query("REG:VAL 31,17;VAL? 31"), "17");
  struct Case {
    const char* message;
    const char* answer;  // "<none>" when refused
  };
  const Case cases[] = {
      {"REG:VAL 31,99;VAL? 31", "<none>"},
      {"REG:VAL? 31", "17"},
      // Memory reads set the memory address registers: changes too.
      {"MEM:SMEM:VAL? 3", "<none>"},
      {"MEM:FMEM:VAL? 3", "<none>"},
      {"MEM:SMEM:DATA? 1,4", "<none>"},
      {"MEM:SMEM:VER? \"cal.txt\",1,2", "<none>"},
      {"*RST;REG:VAL? 31", "<none>"},
      {"*TST?", "<none>"},
      {"CAL:STAT?", "\"Factory-CAL\",2,1"},
      {"SYST:LOCK:REL;*OPC?", "<none>"},
  };
  for (const auto& c : cases) {
    b.Send(std::string(c.message) + "\n");
    const std::string first = b.Query("SYST:ERR?");
    if (std::string(c.answer) == "<none>") {
      EXPECT_TRUE(first.rfind("-203,", 0) == 0 || first.rfind("-200,", 0) == 0)
          << c.message << ": " << first;
    } else {
      EXPECT_EQ(first, c.answer) << c.message;
      EXPECT_EQ(b.Line().value_or(""), "0,\"No error\"") << c.message;
    }
  }
  const std::string owner = b.Query("SYST:LOCK:OWN?");
  EXPECT_EQ(owner.find("\"127.0.0.1:"), 0u) << owner;
  EXPECT_EQ(a.Query("REG:VAL? 31"), "17") << "the refused write did not happen";
  a.Send("SYST:LOCK:REL\n");
  EXPECT_EQ(b.Query("REG:VAL 31,99;VAL? 31"), "99");
  EXPECT_EQ(b.Query("SYST:LOCK:REQ?"), "1");
  {
    RawClient c(server.Port());
    EXPECT_EQ(c.Query("SYST:LOCK:REQ?"), "0");
  }
  b.ShutdownWrite();
  EXPECT_TRUE(b.Closed());
  RawClient d(server.Port());
  EXPECT_EQ(d.Query("SYST:LOCK:REQ?"), "1") << "the lock goes with its client's connection";
  EXPECT_TRUE(server.WaitForLog("lock released with the connection"));
}

TEST(BoardServer, LimitsOnMessagesClientsAndIdleTime) {
  server::ServerConfig config;
  config.limits.message_bytes = 256;
  config.limits.clients = 2;
  config.limits.idle = 300ms;
  ManualClock clock;
  config.clock = clock.Function();
  TestServer server(config);
  RawClient a(server.Port());
  a.Send("REG:VAL? " + std::string(300, '1') + "\n");
  EXPECT_EQ(a.Query("SYST:ERR?"),
            "-363,\"Input buffer overrun; a message longer than 256 bytes was dropped\"");
  EXPECT_EQ(a.Query("*OPC?"), "1") << "the next message is whole";
  RawClient b(server.Port());
  EXPECT_EQ(b.Query("*OPC?"), "1");
  RawClient c(server.Port());
  EXPECT_TRUE(c.Closed(2s)) << "a third client is one too many";
  EXPECT_TRUE(server.WaitForLog("refused: 2 clients are connected already"));
  Advance(server, clock, 299ms);
  EXPECT_FALSE(Logged(server, "idle")) << server.Log();
  Advance(server, clock, 1ms);
  EXPECT_TRUE(Logged(server, "closed: idle for 300 ms")) << server.Log();
  EXPECT_TRUE(a.Closed()) << "idle for 300 ms";
}

// Many long answers in one message would be held whole until its last unit
// ran: past the limit the message ends there, its answers so far sent.
TEST(BoardServer, AMessageWhoseAnswersWouldPassTheLimitEndsWithOutOfMemory) {
  server::ServerConfig config;
  config.limits.message_bytes = 16 * 1024 * 1024;
  TestServer server(config);
  RawClient a(server.Port()), b(server.Port());
  const std::string idn = a.Query("*IDN?");
  const std::size_t fit = (server::kMessageAnswerLimit + 1) / (idn.size() + 1);
  const std::size_t units = fit + 10;
  std::string message;
  for (std::size_t i = 0; i < units; ++i) message += i ? ";*IDN?" : "*IDN?";
  const std::string answer = a.Query(message);
  EXPECT_EQ(answer.size(), fit * (idn.size() + 1) - 1);
  EXPECT_LE(answer.size(), server::kMessageAnswerLimit);
  EXPECT_EQ(answer.substr(answer.size() - idn.size() - 1), ";" + idn);
  EXPECT_EQ(a.Query("SYST:ERR?"),
            "-225,\"Out of memory; the answers of one message may come to " +
                std::to_string(server::kMessageAnswerLimit) +
                " bytes (its first alone may be longer): this answer was dropped and " +
                std::to_string(units - fit - 1) + " unit(s) after it did not run\"");
  EXPECT_EQ(b.Query("*IDN?"), idn) << "the other client is answered as before";
  EXPECT_EQ(a.Query("*IDN?;*OPC?"), idn + ";1") << "and so is the next message";
}

// A guess is right only when it is the secret byte for byte, its length
// included.
TEST(BoardServer, OnlyTheSecretItselfIsAccepted) {
  const std::string secret = kSecret;
  struct Guess {
    const char* what;
    std::string sent;  // the parameter of SYST:PASS as sent
    bool accepted;
  };
  auto block = [](const std::string& bytes) {
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + bytes;
  };
  const Guess guesses[] = {
      {"exact", "\"" + secret + "\"", true},
      {"exact, as a block", block(secret), true},
      {"one byte more", "\"" + secret + "X\"", false},
      {"one byte more, a NUL", block(secret + std::string(1, '\0')), false},
      {"one byte less", "\"" + secret.substr(0, secret.size() - 1) + "\"", false},
      {"the first byte changed", "\"X" + secret.substr(1) + "\"", false},
      {"the last byte changed", "\"" + secret.substr(0, secret.size() - 1) + "X\"", false},
      {"empty", "\"\"", false},
  };
  TestServer server(WithSecret());
  for (const Guess& g : guesses) {
    RawClient client(server.Port());
    client.Send("SYST:PASS " + g.sent + "\n");
    EXPECT_EQ(
        client.Query("SYST:ERR?"),
        g.accepted ? "0,\"No error\"" : "-224,\"Illegal parameter value; the secret is wrong\"")
        << g.what;
    client.Send("*OPC?\n");  // answered only with the secret
    if (g.accepted) {
      EXPECT_EQ(client.Line().value_or("<none>"), "1") << g.what;
    } else {
      EXPECT_EQ(client.Query("SYST:ERR?"),
                "-203,\"Command protected; send the secret first (SYSTem:PASSword:CENable)\"")
          << g.what;
    }
  }
}

// Every limit holds at its value and refuses one more.
TEST(BoardServer, AMessageOfTheLimitRunsAndOneByteMoreIsDropped) {
  server::ServerConfig config;
  config.limits.message_bytes = 256;
  TestServer server(config);
  RawClient client(server.Port());
  for (const std::size_t size : {std::size_t{256}, std::size_t{257}}) {
    const std::string message = "*OPC?;" + std::string(size - 11, ' ') + "*OPC?";
    ASSERT_EQ(message.size(), size);
    client.Send(message + "\n");
    if (size == 256) {
      EXPECT_EQ(client.Line().value_or("<none>"), "1;1") << size;
      EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"");
    } else {
      EXPECT_EQ(client.Query("SYST:ERR?"),
                "-363,\"Input buffer overrun; a message longer than 256 bytes was dropped\"");
    }
  }
}

TEST(BoardServer, AQueryWithoutItsNewlineIsDroppedAsUnterminated) {
  server::ServerConfig config;
  config.limits.terminator = 100ms;
  ManualClock clock;
  config.clock = clock.Function();
  TestServer server(config);
  RawClient client(server.Port());
  EXPECT_EQ(client.Query("*OPC?"), "1");
  client.Send("REG:VAL? 3");
  Advance(server, clock, 99ms);
  EXPECT_FALSE(Logged(server, "dropped a query")) << server.Log();
  Advance(server, clock, 1ms);
  EXPECT_TRUE(Logged(server, "dropped a query left without its newline")) << server.Log();
  EXPECT_EQ(client.Query("SYST:ERR?"),
            "-420,\"Query UNTERMINATED; a query without its newline for 100 ms was dropped\"");
  client.Send("REG:VAL 3");  // no query: kept, however long
  Advance(server, clock, 5min);
  EXPECT_EQ(client.Query(",5;VAL? 3"), "5");
}

TEST(BoardServer, ABlockAnnouncedLongerThanAMessageMayBeClosesTheConnectionAtOnce) {
  TestServer server;
  RawClient client(server.Port());
  // The messages whole before it still run and are answered, as they are
  // when a client closes in order; nothing after the block is read.
  client.Send(
      "REG:VAL 29,55;*OPC?\n*IDN?\nREG:VAL 29,56\nMEM:SMEM:LOAD? \"f\",#9999999999\n*RST\n");
  EXPECT_EQ(client.Line(), "1");
  EXPECT_EQ(client.Line(), std::string("QV4183,qv4183-server,0,") + QV_VERSION);
  EXPECT_TRUE(client.Closed()) << "said at once, not a wait for a gigabyte";
  EXPECT_TRUE(server.WaitForLog("closing: a block longer than a message may be"));
  EXPECT_FALSE(server.Log().find("cancelled") != std::string::npos) << server.Log();
  RawClient next(server.Port());
  EXPECT_EQ(next.Query("*OPC?"), "1");
  EXPECT_EQ(next.Query("REG:VAL? 29"), "56") << "the last whole message ran, and no *RST after it";
}

TEST(BoardServer, AnswersLeftUnreadAreDroppedWhenTheNextMessageComes) {
  server::ServerConfig config;
  config.limits.output_bytes = 4096;
  TestServer server(config);
  RawClient client(server.Port());
  // About 16 MB of answers, more than loopback buffers hold, none read.
  std::string message = "*IDN?";
  while (message.size() < 60000) message += ";*IDN?";
  message += "\n";
  const int messages = 600;
  for (int i = 0; i < messages; ++i) client.Send(message);
  client.Send("SYST:ERR?\n");
  std::string last;
  int answers = 0;
  for (;;) {
    const auto line = client.Line(5s);
    ASSERT_TRUE(line.has_value()) << "after " << answers << " answers";
    last = line.value();
    if (last.rfind("-410", 0) == 0 || last.rfind("0,", 0) == 0) break;
    ++answers;
  }
  EXPECT_EQ(last, "-410,\"Query INTERRUPTED; answers left unread were dropped\"");
  EXPECT_LT(answers, messages) << "some answers were dropped";
  EXPECT_GT(answers, 0);
}

TEST(BoardServer, AnSmemLoadTakesAtMost132ValuesInEveryFormAndBeyondThatNothing) {
  TestServer server;
  RawClient client(server.Port());
  struct Case {
    std::size_t values;
    bool block;
    const char* error;  // "" when loaded
  };
  const Case cases[] = {
      {132, false, ""},
      {133, false, "-108,"},
      {132, true, ""},
      {133, true, "-223,\"Too much data; a block of 133 SMEM values: at most 132\""},
      {300, true, "-223,"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(client.Query("MEM:SMEM:VAL 1,77;VAL 133,77;:MEM:SMEM:VAL? 1"), "77");
    std::string load = "MEM:SMEM:LOAD? \"f\",";
    if (c.block) {
      const std::string bytes(c.values, '\x09');
      load +=
          "#" + std::to_string(std::to_string(c.values).size()) + std::to_string(c.values) + bytes;
    } else {
      for (std::size_t i = 0; i < c.values; ++i) load += (i ? ",9" : "9");
    }
    client.Send(load + "\n");
    if (*c.error) {
      EXPECT_EQ(client.Query("SYST:ERR?").rfind(c.error, 0), 0u) << c.values;
      EXPECT_EQ(client.Query("MEM:SMEM:VAL? 1"), "77") << c.values << ": nothing was written";
    } else {
      EXPECT_EQ(client.Line().value_or("").rfind("132", 0), 0u) << c.values;
      EXPECT_EQ(client.Query("MEM:SMEM:VAL? 1;VAL? 132;VAL? 133"), "9;9;77") << c.values;
    }
  }
}

TEST(BoardServer, AnActionStaysWholeWhenItsClientGoesAway) {
  TestServer server;
  std::string values;
  for (int i = 1; i <= 132; ++i) values += "," + std::to_string((i * 7) % 256);
  {
    RawClient client(server.Port());
    client.Send("MEM:SMEM:LOAD? \"gone\"" + values + "\n");
  }  // closed at once, before the load has run
  RawClient other(server.Port());
  EXPECT_EQ(other.Query("MEM:SMEM:DATA? 1,132"), values.substr(1));
}

// A message of `units` SMEM reads between two writes of register 31: 1
// before them, 2 after. Register 31 then tells how far it has run.
std::string LongMessage(int units) {
  std::string message = "REG:VAL 31,1";
  for (int i = 0; i < units; ++i) message += ";:MEM:SMEM:DATA? 1,132";
  return message + ";:REG:VAL 31,2;VAL? 31\n";
}

// Asks register 31 until it is no longer 0: what it holds then.
std::string FirstChange(RawClient& client) {
  std::string seen = "0";
  for (int tries = 0; seen == "0" && tries < 100000; ++tries) seen = client.Query("REG:VAL? 31");
  return seen;
}

TEST(BoardServer, AnotherClientIsAnsweredBetweenTheUnitsOfALongMessage) {
  TestServer server;
  RawClient a(server.Port()), b(server.Port());
  ASSERT_EQ(b.Query("REG:VAL 31,0;VAL? 31"), "0");
  const int units = 400;
  a.Send(LongMessage(units));
  EXPECT_EQ(FirstChange(b), "1") << "b waits for one unit of a's, not for its whole message";
  EXPECT_EQ(b.Query("*IDN?").rfind("QV4183,", 0), 0u);
  RawClient c(server.Port());  // connections are taken meanwhile
  EXPECT_EQ(c.Query("SYST:ERR?"), "0,\"No error\"");
  // a's message ran whole, each unit once, its answer in one piece.
  const std::string answer = a.Line(std::chrono::seconds(60)).value_or("");
  EXPECT_EQ(std::count(answer.begin(), answer.end(), ';'), units);
  EXPECT_EQ(answer.substr(answer.size() - 2), ";2");
  EXPECT_EQ(a.Query("SYST:ERR?"), "0,\"No error\"");
}

TEST(BoardServer, ALockHoldersMemoryWriteInSeveralMessagesIsNotInterleaved) {
  TestServer server;
  RawClient holder(server.Port()), other(server.Port());
  const std::string before = other.Query("MEM:SMEM:VAL? 3");
  ASSERT_EQ(holder.Query("SYST:LOCK:REQ?"), "1");
  // SMEM 40 := 123 step by step: RegMemData, RegMemCtrl MEMWR, RegMemAddr, RegMemCtrl none.
  const char* steps[] = {"REG:VAL 17,123", "REG:VAL 15,8", "REG:VAL 16,40", "REG:VAL 15,0"};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_EQ(holder.Query(std::string(steps[i]) + ";*OPC?"), "1") << steps[i];
    if (i == 1) {
      // Between them another client's memory read would set RegMemAddr.
      other.Send("MEM:SMEM:VAL? 3\n");
      EXPECT_EQ(other.Query("SYST:ERR?").rfind("-203,", 0), 0u);
      other.Send("MEM:FMEM:VAL? 3\n");
      EXPECT_EQ(other.Query("SYST:ERR?").rfind("-203,", 0), 0u);
    }
  }
  EXPECT_EQ(holder.Query("MEM:SMEM:VAL? 40"), "123");
  EXPECT_EQ(holder.Query("MEM:SMEM:VAL? 3"), before);
}

TEST(BoardServer, AResetConnectionCancelsWhatItQueuedAndARunningUnitEndsWhole) {
  TestServer server;
  RawClient b(server.Port());
  ASSERT_EQ(b.Query("REG:VAL 31,0;VAL? 31"), "0");
  RawClient a(server.Port());
  a.Send(LongMessage(2000));
  ASSERT_EQ(FirstChange(b), "1");
  a.Reset();
  ASSERT_TRUE(server.WaitForLog("cancelled 1 message(s) it had sent"));
  EXPECT_EQ(b.Query("REG:VAL? 31"), "1") << "the rest of a's message never runs";
  EXPECT_EQ(b.Query("REG:VAL? 15"), "0")
      << "the unit running at the reset ended whole: RegMemCtrl is back to none";
}

TEST(BoardServer, TheIdleTimerStandsStillWhileAClientsWorkWaitsItsTurn) {
  ManualClock clock;
  test::BoardGate gate;
  server::ServerConfig config;
  config.limits.idle = 300ms;
  config.clock = clock.Function();
  config.board_clock = gate.Clock();
  TestServer server(config);
  RawClient a(server.Port()), b(server.Port());
  EXPECT_EQ(a.Query("*OPC?"), "1");
  EXPECT_EQ(b.Query("*OPC?"), "1");
  gate.Shut();
  const int units = 20;
  a.Send(LongMessage(units));
  b.Send(LongMessage(units));
  gate.WaitForUnit();
  // A unit of a's holds the board and b's work waits its turn, for an hour.
  Advance(server, clock, 1h);
  EXPECT_FALSE(Logged(server, "idle")) << server.Log();
  gate.Open();
  for (RawClient* client : {&a, &b}) {
    const std::string answer = client->Line().value_or("<closed>");
    EXPECT_EQ(std::count(answer.begin(), answer.end(), ';'), units) << answer.substr(0, 80);
  }
  // Once the work is done the idle time runs again, from where it stood.
  Advance(server, clock, 299ms);
  EXPECT_FALSE(Logged(server, "idle")) << server.Log();
  Advance(server, clock, 1ms);
  EXPECT_TRUE(Logged(server, "closed: idle for 300 ms")) << server.Log();
  EXPECT_TRUE(a.Closed()) << "idle once its work is done";
  EXPECT_TRUE(b.Closed());
}

// A connection to the server whose receive buffer is as small as the
// system allows, that reads nothing: what the server sends it waits.
int SlowReader(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return fd;
}

// Told to stop, the server sends what its clients were answered for as
// long as the grace, and no longer.
TEST(BoardServer, AStopWaitsForAnswersToGoOutForItsGraceAndNoLonger) {
  ManualClock clock;
  server::ServerConfig config;
  config.limits.stop_grace = 5s;
  config.limits.message_bytes = 256 * 1024;
  config.clock = clock.Function();
  TestServer server(config);
  RawClient other(server.Port());
  const int slow = SlowReader(server.Port());
  // Megabytes of answer, more than the connection's buffers hold.
  std::string message;
  for (int i = 0; i < 10000; ++i) message += "SYST:HELP:HEAD?;";
  message.back() = '\n';
  ASSERT_EQ(::send(slow, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  pollfd arrived{slow, POLLIN, 0};
  ASSERT_EQ(::poll(&arrived, 1, 10000), 1) << "its answer is on its way";
  EXPECT_EQ(other.Query("*OPC?"), "1");
  server.Stop();
  Advance(server, clock, 4999ms);
  EXPECT_FALSE(Logged(server, "closed: the server stops")) << server.Log();
  Advance(server, clock, 1ms);
  EXPECT_TRUE(Logged(server, "closed: the server stops")) << server.Log();
  EXPECT_TRUE(other.Closed());
  ::close(slow);
}

TEST(BoardServer, AMessageThatHoldsTheBoardTooLongRunsNoFurtherUnit) {
  // Each unit takes a second of the board's clock: the clock moves a second each time it is read.
  auto seconds = std::make_shared<std::atomic<long>>(0);
  server::ServerConfig config;
  config.limits.message_time = 2500ms;
  config.board_clock = [seconds] {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(++*seconds));
  };
  TestServer server(config);
  RawClient client(server.Port());
  client.Send("REG:VAL 31,0;VAL 31,1;VAL 31,2;VAL 31,3;VAL 31,4;VAL? 31\n");
  EXPECT_EQ(client.Query("SYST:ERR?"),
            "-200,\"Execution error; the message held the board for 2500 ms: its last 3 unit(s) "
            "did not run\"");
  EXPECT_EQ(client.Query("REG:VAL? 31"), "2") << "the next message has its own time";
}

TEST(BoardServer, EveryCatalogueRowHasACommandAndTheSetBuilds) {
  TestServer server;  // the command set is made at construction: no duplicate, no keyword too long
  RawClient client(server.Port());
  EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"");
}

// A client learns the whole tree from SYSTem:HELP:HEADers?: every row's
// header, in the form the row takes (query, command or both).
std::string HeaderList(RawClient& client) {
  std::string answer = client.Query("SYSTem:HELP:HEADers?");
  if (answer.size() <= 2 || answer[0] != '#') return "<not a block: " + answer + ">";
  const std::size_t digits = static_cast<std::size_t>(answer[1] - '0');
  const std::size_t length = std::stoul(answer.substr(2, digits));
  // The block holds newlines: the rest comes line by line.
  while (answer.size() < 2 + digits + length) answer += "\n" + client.Line().value_or("<none>");
  return answer.substr(2 + digits, length);
}

TEST(BoardServer, TheHeadersQueryNamesEveryRowsHeader) {
  TestServer server;
  RawClient client(server.Port());
  const std::string list = HeaderList(client);
  for (const Action* action : Actions()) {
    bool command = false, query = false;
    for (const Action* other : Actions()) {
      if (other->header != action->header) continue;
      (wire::IsQuery(*other) ? query : command) = true;
    }
    const std::string line = ":" + std::string(action->header) +
                             (!query     ? "/nquery/"
                              : !command ? "?/qonly/"
                                         : "") +
                             "\n";
    EXPECT_NE(list.find(line), std::string::npos) << action->name << ": " << line << " in\n"
                                                  << list;
  }
  EXPECT_NE(list.find("*RST/nquery/\n"), std::string::npos);
  EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"");
}

// SCPI's rule for a keyword's short form, applied to its long form: a
// word of four letters or fewer is its own short form; a longer one keeps
// its first four letters, or three when the fourth is a vowel.
std::string ScpiShortForm(const std::string& long_form) {
  if (long_form.size() <= 4) return long_form;
  return long_form.substr(
      0, std::string_view("AEIOU").find(long_form[3]) != std::string::npos ? 3 : 4);
}

// The capitals of a header's keyword form are the short form the tree
// takes beside the long form: for every header the server answers (every
// row's among them) they are SCPI's rule applied to the long form, so a
// client that shortens by the rule reaches each one.
TEST(BoardServer, EveryHeadersShortFormIsScpisRuleAppliedToItsLongForm) {
  TestServer server;
  RawClient client(server.Port());
  const std::string list = HeaderList(client);
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with('*')) continue;  // common commands have one form
    const std::string header = line.substr(0, line.find_first_of("?/"));
    std::size_t at = 0;
    while (at < header.size()) {
      const std::size_t start = header.find_first_not_of(":[", at);
      const std::size_t end = std::min(header.find_first_of(":[]", start), header.size());
      const std::string word = header.substr(start, end - start);
      std::string long_form, capitals;
      for (const char c : word) {
        long_form += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::isupper(static_cast<unsigned char>(c))) capitals += c;
      }
      EXPECT_EQ(capitals, ScpiShortForm(long_form)) << word << " in " << line;
      at = header.find_first_not_of("]", end);
    }
  }
  for (const Action* action : Actions()) {
    EXPECT_NE(list.find(":" + std::string(action->header)), std::string::npos) << action->name;
  }
}

}  // namespace
}  // namespace qv
