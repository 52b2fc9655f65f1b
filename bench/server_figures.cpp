// The board server's figures, each over runs that alternate the action with
// its yardstick in this process, as min/median/max with the yardstick timed
// twice as the noise floor, the target judged on the median:
//  1. another client's *IDN? while a client's 20-unit message runs, against
//     one unit's time (target: one unit + 5 ms);
//  2. 16 clients each reading SMEM, against the same reads from one client
//     (target: at most 1.05x);
//  3. the server's own cost per query: the query's round trip less a
//     loopback echo's round trip less the action run locally (target:
//     below 100 us);
//  4. a reg-read through the front ends' remote client, less the echo and
//     the action (below 100 us);
//  5. a whole SMEM save at the usual delay, remote against local (at most
//     1.02x).
// Exits 1 when a target is missed. Names given (idn, clients, cost, save)
// run only those figures.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/figure_report.h"
#include "bench/served_board.h"
#include "remote/remote_board.h"
#include "remote/scpi_connection.h"
#include "session/command_chain.h"

namespace {

using namespace qv;
using bench::Echo;
using bench::Parsed;
using bench::Spread;
using bench::Time;
const auto kTimeout = std::chrono::seconds(120);

// The yardstick timed twice a run: how far two timings of the same thing
// differ, the figure's noise floor.
void PrintNoise(const std::string& what, const Spread& first, const Spread& second, double scale,
                const char* unit) {
  Spread noise;
  for (std::size_t i = 0; i < first.runs.size(); ++i) {
    noise.runs.push_back(std::abs(first.runs[i] - second.runs[i]));
  }
  std::printf("  noise floor (%s timed twice): %s\n", what.c_str(),
              noise.Text(unit, 2, scale).c_str());
}

// A server of 64 clients, serving from the start.
struct Served : bench::ServedBoard {
  explicit Served(std::int16_t delay) : ServedBoard(delay, 64) { Run(); }
  // A client of it as the front ends make one: actions run there, their
  // port operations replayed here.
  std::pair<std::unique_ptr<RemoteBoard>, std::unique_ptr<PortSession>> Connect() const {
    RemoteOptions options;
    options.server = Where();
    auto board = std::make_unique<RemoteBoard>(options);
    SessionOptions replay;
    board->Serve(replay);
    auto session = std::make_unique<PortSession>(replay);
    session->Select(kLPT1);
    return {std::move(board), std::move(session)};
  }
};

std::string Units(const std::string& unit, int count) {
  std::string message = unit;
  for (int i = 1; i < count; ++i) message += ";:" + unit;
  return message;
}

// 1. *IDN? from another client while a 20-unit message runs.
void IdnDuringALongMessage() {
  constexpr std::int16_t kDelay = 400;  // one SMEM range of 132 takes some tens of ms
  constexpr int kUnits = 20, kRuns = 7;
  const std::string unit = "MEM:SMEM:DATA? 1,132";
  Served served(kDelay);
  ScpiConnection a(served.Where(), kTimeout), b(served.Where(), kTimeout);
  a.Query(unit, kTimeout);  // warm up
  Spread alone, again, idn;
  for (int run = 0; run < kRuns; ++run) {
    alone.runs.push_back(Time([&] { a.Query(unit, kTimeout); }));
    // A quarter of the way into the long message, b asks.
    a.Send(Units(unit, kUnits), kTimeout);
    std::this_thread::sleep_for(std::chrono::duration<double>(alone.runs.back() * kUnits / 4));
    idn.runs.push_back(Time([&] { b.Query("*IDN?", kTimeout); }));
    a.Receive(kTimeout);
    again.runs.push_back(Time([&] { a.Query(unit, kTimeout); }));
  }
  std::printf("one unit (%s, delay count %d) alone: %s\n", unit.c_str(), kDelay,
              alone.Text(" ms", 2, 1e3).c_str());
  PrintNoise("one unit", alone, again, 1e3, " ms");
  std::printf("*IDN? of another client during a %d-unit message: %s\n", kUnits,
              idn.Text(" ms", 2, 1e3).c_str());
  bench::Report("*IDN? during a 20-unit message (median)", idn.Median() * 1e3, " ms",
                bench::Goal::AtMost, alone.Median() * 1e3 + 5);
}

// 2. 16 clients each reading SMEM, against one client doing all of it.
void SixteenClients() {
  constexpr int kClients = 16, kMessages = 8, kRuns = 5;
  const std::string message = Units("MEM:SMEM:DATA? 1,132", 4);
  Served served(50);
  std::vector<std::unique_ptr<ScpiConnection>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<ScpiConnection>(served.Where(), kTimeout));
  auto one = [&] {
    for (int m = 0; m < kClients * kMessages; ++m) clients[0]->Query(message, kTimeout);
  };
  auto all = [&] {
    std::vector<std::thread> threads;
    for (auto& c : clients) {
      threads.emplace_back([&c, &message] {
        for (int m = 0; m < kMessages; ++m) c->Query(message, kTimeout);
      });
    }
    for (auto& t : threads) t.join();
  };
  one();  // warm up
  Spread single, single_again, sixteen, ratio;
  for (int run = 0; run < kRuns; ++run) {
    single.runs.push_back(Time(one));
    sixteen.runs.push_back(Time(all));
    single_again.runs.push_back(Time(one));
    ratio.runs.push_back(sixteen.runs.back() /
                         ((single.runs.back() + single_again.runs.back()) / 2));
  }
  std::printf("%d messages of 4 SMEM ranges from one client: %s\n", kClients * kMessages,
              single.Text(" s", 2, 1).c_str());
  PrintNoise("one client", single, single_again, 1, " s");
  std::printf("the same from %d clients at once: %s\n", kClients, sixteen.Text(" s", 2, 1).c_str());
  bench::Report("16 clients' SMEM reads against one client's (median ratio)", ratio.Median(), "x",
                bench::Goal::AtMost, 1.05);
}

// 3 and 4. What the server adds to a query, and the remote client to a reg-read.
void CostPerQuery() {
  constexpr int kBatch = 2000, kRuns = 9;
  Served served(1);
  Echo echo_server;
  ScpiConnection echo(echo_server.Where(), kTimeout), server(served.Where(), kTimeout);
  SessionOptions options;
  options.backend_name = kSimulatedBackend;
  options.delay = 1;
  PortSession local(options);
  local.Select(kLPT1);
  const Invocation read = Parsed({"reg-read", "1f"});
  const ActionIo io{kLPT1, 1, local.Describe(), "bench"};
  auto [remote, session] = served.Connect();
  auto batch = [&](auto f) {
    return Time([&] {
             for (int i = 0; i < kBatch; ++i) f();
           }) /
           kBatch;
  };
  for (int i = 0; i < 1000; ++i) server.Query("REG:VAL? 31", kTimeout);  // warm up
  Spread echoes, echoes_again, actions, cost, client_cost;
  for (int run = 0; run < kRuns; ++run) {
    echoes.runs.push_back(batch([&] { echo.Query("REG:VAL? 31", kTimeout); }));
    actions.runs.push_back(batch([&] { RunAction(local, read, io); }));
    const double query = batch([&] { server.Query("REG:VAL? 31", kTimeout); });
    const double through = batch([&] { remote->Run(*session, read, io); });
    echoes_again.runs.push_back(batch([&] { echo.Query("REG:VAL? 31", kTimeout); }));
    const double yardstick = (echoes.runs.back() + echoes_again.runs.back()) / 2;
    cost.runs.push_back(query - yardstick - actions.runs.back());
    client_cost.runs.push_back(through - yardstick - actions.runs.back());
  }
  std::printf("loopback echo round trip: %s\n", echoes.Text(" us", 2, 1e6).c_str());
  PrintNoise("the echo", echoes, echoes_again, 1e6, " us");
  std::printf("reg-read action alone (simulated, delay count 1): %s\n",
              actions.Text(" us", 2, 1e6).c_str());
  std::printf("REG:VAL? 31, the server's own share: %s\n", cost.Text(" us", 2, 1e6).c_str());
  bench::Report("the server's own cost per query (median)", cost.Median() * 1e6, " us",
                bench::Goal::Below, 100);
  std::printf(
      "reg-read through the remote client (ops returned and replayed), beyond the echo: %s\n",
      client_cost.Text(" us", 2, 1e6).c_str());
  bench::Report("the remote client's and server's cost per reg-read (median)",
                client_cost.Median() * 1e6, " us", bench::Goal::Below, 100);
}

// 5. A whole SMEM save at the usual delay count, remote against local.
void RemoteSave() {
  constexpr int kRuns = 5;
  Served served(SPIDelay);
  bench::LocalSave local("qv-server-bench");
  auto [remote, session] = served.Connect();
  Spread locals, locals_again, ratio;
  for (int run = 0; run < kRuns; ++run) {
    locals.runs.push_back(Time([&] { local.Run(); }));
    const double remote_s = Time([&] { remote->Run(*session, local.Save(), local.Io()); });
    locals_again.runs.push_back(Time([&] { local.Run(); }));
    ratio.runs.push_back(remote_s / ((locals.runs.back() + locals_again.runs.back()) / 2));
  }
  std::printf("SMEM save (132 locations, delay count %d) locally: %s\n", SPIDelay,
              locals.Text(" s", 2, 1).c_str());
  PrintNoise("the local save", locals, locals_again, 1, " s");
  std::printf("remote against local: %s\n", ratio.Text("x", 2, 1).c_str());
  bench::Report("remote SMEM save against local (median ratio)", ratio.Median(), "x",
                bench::Goal::AtMost, 1.02);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::pair<std::string, void (*)()>> figures = {{"idn", IdnDuringALongMessage},
                                                                   {"clients", SixteenClients},
                                                                   {"cost", CostPerQuery},
                                                                   {"save", RemoteSave}};
  const std::vector<std::string> asked(argv + 1, argv + argc);
  for (const auto& name : asked) {
    if (std::none_of(figures.begin(), figures.end(),
                     [&](const auto& f) { return f.first == name; })) {
      std::fprintf(stderr, "server_figures: no figure named %s (idn, clients, cost, save)\n",
                   name.c_str());
      return 2;
    }
  }
  std::printf("server figures (%ld cores)\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  for (const auto& [name, run] : figures) {
    if (asked.empty() || std::find(asked.begin(), asked.end(), name) != asked.end()) run();
  }
  return bench::Verdict("server_figures");
}
