// Clients that have not given the secret, from many loopback addresses
// (127.0.0.x are all loopback): a new one takes the place of the one that
// waited longest from the address with the most, never the place of a
// client that gave the secret or whose message waits for the board.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "server/board_server.h"
#include "support/board_server_fixture.h"

namespace qv {
namespace {

using test::RawClient;
using test::TestServer;
using namespace std::chrono_literals;

constexpr const char* kSecret = "correct horse battery staple";
const std::string kNoError = "0,\"No error\"";

server::ServerConfig WithSecret(std::size_t clients, std::size_t strangers,
                                std::size_t per_source) {
  server::ServerConfig config;
  config.secret.emplace(kSecret);
  config.limits.backoff.first = 0ms;
  config.limits.clients = clients;
  config.limits.strangers = strangers;
  config.limits.strangers_per_source = per_source;
  return config;
}

// A client from `source` that the server has taken (it answers, as it
// does before the secret, SYSTem:ERRor?).
std::unique_ptr<RawClient> Stranger(TestServer& server, const char* source) {
  auto client = std::make_unique<RawClient>(server.Port(), source);
  EXPECT_EQ(client->Query("SYST:ERR?"), kNoError) << source;
  return client;
}

void GiveSecret(RawClient& client) {
  client.Send(std::string("SYST:PASS \"") + kSecret + "\"\n");
  EXPECT_EQ(client.Query("*OPC?"), "1");
}

TEST(UnauthenticatedLimit, ANewClientTakesTheOldestStrangersPlaceFromTheAddressWithTheMost) {
  TestServer server(WithSecret(6, 4, 2));
  RawClient holder(server.Port());
  GiveSecret(holder);

  // Per address: the third from 127.0.0.2 takes the place of its first.
  auto s1 = Stranger(server, "127.0.0.2");
  auto s2 = Stranger(server, "127.0.0.2");
  auto s3 = Stranger(server, "127.0.0.2");
  EXPECT_TRUE(s1->Closed()) << "the oldest from the address goes";
  EXPECT_TRUE(server.WaitForLog(
      "closed: a new connection took its place (2 clients without the secret from 127.0.0.2, 2 in "
      "all)"))
      << server.Log();
  EXPECT_EQ(s2->Query("SYST:ERR?"), kNoError);

  // In all: four without the secret; a fifth, from 127.0.0.5, takes the
  // place of the oldest from 127.0.0.2, the address with the most.
  auto t3 = Stranger(server, "127.0.0.3");
  auto t4 = Stranger(server, "127.0.0.4");
  auto u5 = Stranger(server, "127.0.0.5");
  EXPECT_TRUE(s2->Closed());
  for (RawClient* kept : {s3.get(), t3.get(), t4.get(), u5.get(), &holder}) {
    EXPECT_EQ(kept->Query("SYST:ERR?"), kNoError);
  }

  // Every place taken: a stranger still makes room, the longest waiting of
  // those alone at their address.
  GiveSecret(*t3);
  GiveSecret(*t4);
  RawClient second(server.Port());  // 6 now: holder, second, t3, t4 with the secret; s3, u5
  GiveSecret(second);
  auto v7 = Stranger(server, "127.0.0.7");
  EXPECT_TRUE(s3->Closed());
  GiveSecret(*u5);
  GiveSecret(*v7);

  // Only clients with the secret: none of them makes room for a new one.
  RawClient refused(server.Port(), "127.0.0.8");
  EXPECT_TRUE(refused.Closed());
  EXPECT_TRUE(server.WaitForLog("127.0.0.8:")) << server.Log();
  EXPECT_TRUE(server.WaitForLog("refused: 6 clients are connected already")) << server.Log();
  for (RawClient* kept : {&holder, &second, t3.get(), t4.get(), u5.get(), v7.get()}) {
    EXPECT_EQ(kept->Query("*IDN?").rfind("QV4183,", 0), 0u);
  }
}

TEST(UnauthenticatedLimit, AStrangerWhoseMessageWaitsForTheBoardKeepsItsPlace) {
  // At the usual delay one SMEM range holds the board long enough for the
  // stranger's message to wait behind it.
  SessionOptions slow = TestServer::SimulatedSession();
  slow.delay = 32767;
  TestServer server(WithSecret(16, 10, 1), slow);
  RawClient holder(server.Port());
  GiveSecret(holder);
  auto waiting = Stranger(server, "127.0.0.2");
  holder.Send("MEM:SMEM:DATA? 1,132\n");
  // Sent before the next connection comes, so read before it is taken.
  waiting->Send(std::string("SYST:PASS \"") + kSecret + "\"\n");
  RawClient next(server.Port(), "127.0.0.2");
  EXPECT_TRUE(next.Closed());
  EXPECT_TRUE(
      server.WaitForLog("refused: 1 clients without the secret are connected from 127.0.0.2"))
      << server.Log();
  EXPECT_EQ(waiting->Query("*IDN?").rfind("QV4183,", 0), 0u) << "its secret was taken in turn";
  EXPECT_FALSE(holder.Line(60s).value_or("").empty());
}

// The flood the limit is for: 16 connections from four addresses that never
// give the secret (half send a byte and stop), reopened as soon as they are
// closed, while clients with the secret come and go and one stays.
TEST(UnauthenticatedLimit, AFloodOfStrangersKeepsNoClientWithTheSecretOut) {
  TestServer server(WithSecret(16, 10, 4));
  RawClient stays(server.Port());
  GiveSecret(stays);
  std::atomic<bool> done{false};
  std::atomic<int> opened{0};
  std::thread flood([&] {
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<RawClient>> held(16);
    constexpr int kMostConnections = 2000;
    while (!done && opened < kMostConnections) {
      for (std::size_t i = 0; i < held.size() && opened < kMostConnections; ++i) {
        if (held[i] && !held[i]->Closed(2ms)) continue;
        held[i] = std::make_unique<RawClient>(server.Port(), sources[i % 4]);
        if (i % 2) held[i]->Send("S");
        ++opened;
      }
    }
  });
  // Every place the flood may take is taken before the first client comes.
  while (opened < 16) std::this_thread::yield();
  for (int round = 0; round < 20; ++round) {
    RawClient comes(server.Port());
    comes.Send(std::string("SYST:PASS \"") + kSecret + "\";*IDN?\n");
    EXPECT_EQ(comes.Line().value_or("<closed>").rfind("QV4183,", 0), 0u) << round;
    EXPECT_EQ(stays.Query("REG:VAL 31," + std::to_string(round) + ";VAL? 31"),
              std::to_string(round));
  }
  done = true;
  flood.join();
  EXPECT_GT(opened, 16) << "the flood's connections were closed and opened again";
  EXPECT_TRUE(server.WaitForLog("a new connection took its place")) << server.Log();
}

}  // namespace
}  // namespace qv
