#pragma once
// qv4183-server as its own process for tests: started with the options
// given, listening on 127.0.0.1 at a port the system chose (read back from
// its log), stopped with TERM at the end.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

class ServerProcess {
 public:
  // Throws std::runtime_error when it does not start listening.
  ServerProcess(const std::string& binary, const std::vector<std::string>& options,
                const std::filesystem::path& log);
  ~ServerProcess();
  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // The resident memory of the process in KiB (VmRSS).
  long ResidentKiB() const;
  // Sends TERM and waits: the exit status.
  int Stop();

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::filesystem::path log_;
};

}  // namespace qv::test
