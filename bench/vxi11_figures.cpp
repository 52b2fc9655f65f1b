// The VXI-11 door's cost: a query's round trip (device_write then
// device_read, through libtirpc's own RPC client) against the same query on
// the raw socket, in turns within one run; and an SMEM read of 132
// locations over VXI-11 against the same save run locally. Each figure:
// min/median/max over the runs, the noise floor (the yardstick's own
// spread), the target and met or missed; exit 1 on a miss.

#include <arpa/inet.h>
#include <rpc/rpc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bench/figure_report.h"
#include "bench/served_board.h"
#include "remote/scpi_connection.h"
#include "server/vxi11_door.h"
#include "session/command_chain.h"
#include "vxi11.h"

namespace {

using namespace qv;
using bench::Time;

// A server with the VXI-11 door on a simulated board, in this process. Its
// portmapper takes a free port (no privilege needed): the client goes to the
// core channel directly.
class Served {
 public:
  explicit Served(std::int16_t delay)
      : board_(delay), door_(board_.Server(), board_.Log(), Config()) {
    if (const std::string e = door_.Start(); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      std::exit(1);
    }
    board_.Server().AddDoor(door_);
    board_.Run();
  }
  ~Served() { board_.Stop(); }  // before the door goes
  HostPort Raw() const { return board_.Where(); }
  std::uint16_t Core() const { return door_.CorePort(); }

 private:
  static server::Vxi11Config Config() {
    server::Vxi11Config vxi;
    ::inet_pton(AF_INET, "127.0.0.1", &vxi.host);
    vxi.portmap_port = 0;
    return vxi;
  }
  bench::ServedBoard board_;
  server::Vxi11Door door_;
};

// A VXI-11 client over libtirpc: one link to inst0.
class Link {
 public:
  explicit Link(std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    int fd = RPC_ANYSOCK;
    client_ = clnttcp_create(&at, DEVICE_CORE, DEVICE_CORE_VERSION, &fd, 0, 0);
    if (!client_) Fail("clnttcp_create");
    Create_LinkParms p{1, 0, 0, const_cast<char*>("inst0")};
    Create_LinkResp r{};
    Call(create_link, rpc::Routine(xdr_Create_LinkParms), &p, rpc::Routine(xdr_Create_LinkResp),
         &r);
    if (r.error) Fail("create_link");
    lid_ = r.lid;
  }
  ~Link() { clnt_destroy(client_); }

  std::string Query(const std::string& message) {
    const std::string data = message + "\n";
    Device_WriteParms w{
        lid_, 60000, 0, 8, {static_cast<u_int>(data.size()), const_cast<char*>(data.data())}};
    Device_WriteResp wr{};
    Call(device_write, rpc::Routine(xdr_Device_WriteParms), &w, rpc::Routine(xdr_Device_WriteResp),
         &wr);
    if (wr.error) Fail("device_write");
    std::string answer;
    for (long reason = 0; !(reason & 4);) {
      Device_ReadParms rp{lid_, 1 << 20, 60000, 0, 0, 0};
      Device_ReadResp rr{};
      Call(device_read, rpc::Routine(xdr_Device_ReadParms), &rp, rpc::Routine(xdr_Device_ReadResp),
           &rr);
      if (rr.error) Fail("device_read");
      answer.append(rr.data.data_val, rr.data.data_len);
      reason = rr.reason;
      xdr_free(rpc::Routine(xdr_Device_ReadResp), reinterpret_cast<char*>(&rr));
    }
    return answer;
  }

  // The RPC's own NULL procedure: one exchange through the server's loop
  // with nothing to run, the floor of each of a query's two.
  void Null() {
    const auto none = reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
    Call(0, none, nullptr, none, nullptr);
  }

 private:
  void Call(u_long procedure, xdrproc_t in, void* args, xdrproc_t out, void* result) {
    const timeval wait{60, 0};
    if (clnt_call(client_, procedure, in, static_cast<caddr_t>(args), out,
                  static_cast<caddr_t>(result), wait) != RPC_SUCCESS) {
      Fail("clnt_call");
    }
  }
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "vxi11 figures: %s failed\n", what);
    std::exit(1);
  }
  CLIENT* client_ = nullptr;
  long lid_ = 0;
};

using bench::Spread;

Spread Of(std::vector<double> values) {
  return {std::move(values)};
}

void Print(const char* what, const Spread& s, const char* unit) {
  std::printf("%s: %s\n", what, s.Text(unit).c_str());
}

}  // namespace

int main() {
  std::printf("vxi11 figures (%ld cores)\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  const auto timeout = std::chrono::seconds(60);
  {
    // 1. REG:VAL? 31 at delay count 1: batches on the raw socket and over
    // VXI-11 in turns, each figure the ratio of one pair of batches.
    Served served(1);
    bench::Echo echo_server;
    ScpiConnection raw(served.Raw(), timeout), echo(echo_server.Where(), timeout);
    Link link(served.Core());
    const int batch = 1000, runs = 15;
    for (int i = 0; i < 500; ++i) raw.Query("REG:VAL? 31", timeout), link.Query("REG:VAL? 31");
    // Each round times the five one after another, so that a run's sums
    // share whatever the machine did meanwhile: the raw query twice (the
    // yardstick and its noise), the VXI-11 query, a NULL call, an echo.
    auto us = [](auto f) { return Time(f) * 1e6; };
    std::vector<double> raw_us, vxi_us, null_us, echo_us, own_us, noise, ratio, floor_ratio;
    for (int r = 0; r < runs; ++r) {
      double a = 0, again = 0, b = 0, n = 0, e = 0;
      for (int i = 0; i < batch; ++i) {
        a += us([&] { raw.Query("REG:VAL? 31", timeout); });
        b += us([&] { link.Query("REG:VAL? 31"); });
        n += us([&] { link.Null(); });
        e += us([&] { echo.Query("REG:VAL? 31", timeout); });
        again += us([&] { raw.Query("REG:VAL? 31", timeout); });
      }
      const double yardstick = (a + again) / 2;
      raw_us.push_back(yardstick / batch);
      vxi_us.push_back(b / batch);
      null_us.push_back(n / batch);
      echo_us.push_back(e / batch);
      own_us.push_back((n - e) / batch);
      noise.push_back(std::abs(a - again) / yardstick);
      ratio.push_back(b / yardstick);
      floor_ratio.push_back(2 * n / yardstick);
    }
    const Spread q = Of(ratio);
    Print("raw socket query round trip", Of(raw_us), " us");
    Print("VXI-11 query round trip (write + read)", Of(vxi_us), " us");
    Print("RPC NULL round trip (one exchange, no board)", Of(null_us), " us");
    Print("loopback echo round trip (the kernel's share of one exchange)", Of(echo_us), " us");
    Print("the server's own share of one RPC (NULL less echo)", Of(own_us), " us");
    Print("noise floor (the raw query timed twice a round, |difference| / mean)", Of(noise), "");
    Print("two NULLs / raw query (a query's two exchanges with nothing to run)", Of(floor_ratio),
          "x");
    Print("VXI-11 / raw ratio, one a run", q, "x");
    bench::Report("VXI-11 query round trip against the raw socket's (median ratio)", q.Median(),
                  "x", bench::Goal::AtMost, 1.5);
  }
  {
    // 2. SMEM 1..132 at the usual delay count: the query over VXI-11 against
    // a local save of the same locations. Each run brackets the remote read
    // between two local saves and judges it against their mean, so that a
    // drift of the machine's speed over a run (the delays are busy waits)
    // weighs on both sides alike; the two local saves' difference is the
    // same run's noise floor. Eleven runs: a local save alone varies by some
    // percent here, more than the 2 % judged, and the median of five was
    // seen to land either side of the target from one run to the next.
    Served served(SPIDelay);
    Link link(served.Core());
    bench::LocalSave local("qv-vxi11-bench");
    local.Run(), link.Query("MEMory:SMEM:DATA? 1,132");  // warm up both
    std::vector<double> local_s, remote_s, ratio, noise;
    for (int r = 0; r < 11; ++r) {
      const double before = Time([&] { local.Run(); });
      const double b = Time([&] { link.Query("MEMory:SMEM:DATA? 1,132"); });
      const double after = Time([&] { local.Run(); });
      const double yardstick = (before + after) / 2;
      local_s.push_back(yardstick);
      remote_s.push_back(b);
      ratio.push_back(b / yardstick);
      noise.push_back(std::abs(before - after) / yardstick);
    }
    const Spread ls = Of(local_s), rs = Of(remote_s), q = Of(ratio);
    std::printf("local SMEM save (mean of the two around each remote read): %s s\n",
                ls.Text().c_str());
    std::printf("SMEM 1..132 over VXI-11: %s s\n", rs.Text().c_str());
    Print("noise floor (the local save timed twice a run, |difference| / mean)", Of(noise), "");
    std::printf("ratio: %s\n", q.Text("", 4).c_str());
    bench::Report("SMEM save over VXI-11 against local (median ratio)", q.Median(), "x",
                  bench::Goal::AtMost, 1.02);
  }
  return bench::Verdict("vxi11 figures");
}
