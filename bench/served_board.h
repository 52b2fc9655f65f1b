#pragma once
// A board server on a simulated board in the benchmark's own process, on
// 127.0.0.1 and a free port, as qv4183-server runs one: the board's commands,
// the operations captured for the remote client. Doors may be added before
// Run(); Stop() (or the destructor) ends the loop and joins its thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/net_address.h"
#include "server/board_server.h"
#include "server/board_service.h"
#include "session/command_chain.h"
#include "support/loopback_listener.h"

namespace qv::bench {

class ServedBoard {
 public:
  ServedBoard(std::int16_t delay, std::size_t clients = 16);
  ~ServedBoard();
  ServedBoard(const ServedBoard&) = delete;
  ServedBoard& operator=(const ServedBoard&) = delete;

  server::BoardServer& Server() { return *server_; }
  std::ostream& Log() { return log_; }
  void Run();
  void Stop();
  // The raw socket's address.
  HostPort Where() const;

 private:
  std::ostringstream log_;
  std::unique_ptr<server::BoardService> board_;
  std::unique_ptr<server::BoardServer> server_;
  std::thread thread_;
};

// One command of qv4183ctl's command line, parsed; exits when it is not one.
Invocation Parsed(const std::vector<std::string>& words);

// A loopback echo of lines, on a thread of its own, for one connection: the
// kernel's and the sockets' share of a round trip, with nothing of the
// server's.
class Echo {
 public:
  Echo();
  ~Echo();
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;
  HostPort Where() const { return {"127.0.0.1", listener_.Port()}; }

 private:
  test::LoopbackListener listener_;
  std::thread thread_;
};

// An SMEM save of locations 1..132 at the usual delay count on a simulated
// board of its own, into a folder of its own that goes with it: the
// yardstick of a remote save.
class LocalSave {
 public:
  explicit LocalSave(const std::string& name);
  ~LocalSave();
  LocalSave(const LocalSave&) = delete;
  LocalSave& operator=(const LocalSave&) = delete;

  void Run();
  const Invocation& Save() const { return save_; }
  const ActionIo& Io() const { return io_; }

 private:
  std::filesystem::path dir_;
  Invocation save_;
  PortSession local_;
  ActionIo io_;
};

}  // namespace qv::bench
