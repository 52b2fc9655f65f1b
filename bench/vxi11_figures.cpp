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
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/figure_report.h"
#include "remote/scpi_connection.h"
#include "server/board_commands.h"
#include "server/board_server.h"
#include "server/board_service.h"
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
  explicit Served(std::int16_t delay) {
    SessionOptions options;
    options.backend_name = kSimulatedBackend;
    options.delay = delay;
    board_ = std::make_unique<server::BoardService>(options, kLPT1);
    board_->Open();
    server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    server_ = std::make_unique<server::BoardServer>(
        config, log_, [this](server::BoardServer& s) { return server::BoardCommands(s, *board_); });
    server_->Listen();
    server::Vxi11Config vxi;
    ::inet_pton(AF_INET, "127.0.0.1", &vxi.host);
    vxi.portmap_port = 0;
    door_ = std::make_unique<server::Vxi11Door>(*server_, log_, vxi);
    if (const std::string e = door_->Start(); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      std::exit(1);
    }
    server_->AddDoor(*door_);
    thread_ = std::thread([this] { server_->Run(); });
  }
  ~Served() {
    server_->Stop();
    thread_.join();
  }
  HostPort Raw() const {
    const std::string& a = server_->Address();
    return {"127.0.0.1", static_cast<std::uint16_t>(std::stoi(a.substr(a.rfind(':') + 1)))};
  }
  std::uint16_t Core() const { return door_->CorePort(); }

 private:
  std::ostringstream log_;
  std::unique_ptr<server::BoardService> board_;
  std::unique_ptr<server::BoardServer> server_;
  std::unique_ptr<server::Vxi11Door> door_;
  std::thread thread_;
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

struct Spread {
  double min, median, max;
};

Spread Of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

Invocation Parsed(const std::vector<std::string>& words) {
  ParsedChain chain = ParseCommands(words, 0);
  if (!chain.error.empty() || chain.commands.size() != 1) std::exit(1);
  return chain.commands[0];
}

}  // namespace

int main() {
  std::printf("vxi11 figures (%ld cores)\n", ::sysconf(_SC_NPROCESSORS_ONLN));
  const auto timeout = std::chrono::seconds(60);
  {
    // 1. REG:VAL? 31 at delay count 1: batches on the raw socket and over
    // VXI-11 in turns, each figure the ratio of one pair of batches.
    Served served(1);
    ScpiConnection raw(served.Raw(), timeout);
    Link link(served.Core());
    const int batch = 2000, runs = 15;
    for (int i = 0; i < 500; ++i) raw.Query("REG:VAL? 31", timeout), link.Query("REG:VAL? 31");
    std::vector<double> raw_us, vxi_us, ratio;
    for (int r = 0; r < runs; ++r) {
      const double a = Time([&] {
                         for (int i = 0; i < batch; ++i) raw.Query("REG:VAL? 31", timeout);
                       }) /
                       batch;
      const double b = Time([&] {
                         for (int i = 0; i < batch; ++i) link.Query("REG:VAL? 31");
                       }) /
                       batch;
      raw_us.push_back(a * 1e6);
      vxi_us.push_back(b * 1e6);
      ratio.push_back(b / a);
    }
    const Spread rs = Of(raw_us), vs = Of(vxi_us), q = Of(ratio);
    std::printf("raw socket query round trip: min %.2f / median %.2f / max %.2f us\n", rs.min,
                rs.median, rs.max);
    std::printf("VXI-11 query round trip (write + read): min %.2f / median %.2f / max %.2f us\n",
                vs.min, vs.median, vs.max);
    std::printf("noise floor (raw batches' spread, max/min): %.3f\n", rs.max / rs.min);
    std::printf("VXI-11 / raw ratio: min %.3f / median %.3f / max %.3f over %d pairs\n", q.min,
                q.median, q.max, runs);
    bench::Report("VXI-11 query round trip against the raw socket's (median ratio)", q.median, "x",
                  bench::Goal::AtMost, 1.5);
  }
  {
    // 2. SMEM 1..132 at the usual delay count: the query over VXI-11 against
    // a local save of the same locations, in turns.
    Served served(SPIDelay);
    Link link(served.Core());
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv-vxi11-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Invocation save = Parsed({"smem-save", (dir / "smem.txt").string()});
    SessionOptions options;
    options.backend_name = kSimulatedBackend;
    PortSession local(options);
    local.Select(kLPT1);
    const ActionIo io{kLPT1, SPIDelay, local.Describe(), "bench"};
    std::vector<double> local_s, remote_s, ratio;
    for (int r = 0; r < 5; ++r) {
      const double a = Time([&] { RunAction(local, save, io); });
      const double b = Time([&] { link.Query("MEMory:SMEM:DATA? 1,132"); });
      local_s.push_back(a);
      remote_s.push_back(b);
      ratio.push_back(b / a);
    }
    const Spread ls = Of(local_s), rs = Of(remote_s), q = Of(ratio);
    std::printf("local SMEM save: min %.3f / median %.3f / max %.3f s\n", ls.min, ls.median,
                ls.max);
    std::printf("SMEM 1..132 over VXI-11: min %.3f / median %.3f / max %.3f s\n", rs.min, rs.median,
                rs.max);
    std::printf("noise floor (local saves' spread, max/min): %.4f\n", ls.max / ls.min);
    std::printf("ratio: min %.4f / median %.4f / max %.4f\n", q.min, q.median, q.max);
    bench::Report("SMEM save over VXI-11 against local (median ratio)", q.median, "x",
                  bench::Goal::AtMost, 1.02);
    std::filesystem::remove_all(dir);
  }
  return bench::Verdict("vxi11 figures");
}
