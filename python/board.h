#pragma once
// The Python module's board: one session, one port or simulated chip, used
// by one thread at a time. Every call checks its arguments first and then
// runs as one action of the session, like a command of qv4183ctl.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "device/config_action.h"
#include "device/register_config.h"
#include "session/port_session.h"

namespace qv::py {

// A backend fault met while a call ran.
class PortFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The port cannot be used, or a file cannot be opened: errno where known.
class SystemError : public std::runtime_error {
 public:
  SystemError(const std::string& message, int error_number)
      : std::runtime_error(message), error_number(error_number) {}
  int error_number;
};
// A file that opened but does not parse (nothing was sent).
class ContentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct BoardOptions {
  bool simulate = false;
  std::string port = "LPT1";
  std::optional<std::string> device, trace, vcd;
  int delay = SPIDelay;
  std::optional<std::string> ftdi;  // an FTDI adapter's description ("" the first one)
  std::optional<std::string> ftdi_pins;
};

class Board {
 public:
  // Throws std::invalid_argument for a bad option and SystemError when the
  // port cannot be used.
  explicit Board(const BoardOptions& options);

  int reg_read(int address);
  void reg_write(int address, int value);
  void config(const ConfigSettings& settings);
  std::pair<std::string, bool> calstat();
  int calclk_get();
  void calclk_set(int value);
  void self_cal();
  void fuse_xfer();
  int smem_read(int location);
  int fmem_read(int location);
  void smem_write(int location, int value);
  void uncal(bool on);
  int smem_save(const std::string& path);
  int smem_load(const std::string& path);
  void sync_upd();
  int sync_alarm();
  std::optional<std::string> quad_get();
  void quad_set(const std::string& quadrant, bool external);
  void sync_mode(std::optional<bool> manual, std::optional<bool> external);
  void hw_reset();
  void sw_reset();
  std::map<int, int> dump();
  void regs_save(const std::string& path);
  // Differences as (register, expected, read); `skipped` gets the notes on
  // lines that were left out.
  std::vector<std::tuple<std::string, int, int>> regs_load(const std::string& path,
                                                           std::vector<std::string>& skipped);
  std::vector<std::tuple<std::string, int, int>> regs_verify(const std::string& path);
  // Finishes the trace and waveform; raises PortFault for a failure no
  // call has raised yet.
  void close();

  bool closed() const { return !session_; }
  std::string describe() const;

 private:
  // Runs one action on this board's port; throws PortFault on a fault.
  void Act(const std::string& label, const std::function<void()>& action);
  PortSession& Session() const;

  std::unique_ptr<PortSession> session_;
  std::int16_t base_;
  std::int16_t delay_;
  std::mutex mutex_;
  std::string reported_;  // the fault a call has raised already
};

// Checks that `value` lies in [low, high]; throws std::invalid_argument
// (ValueError) naming it.
int Checked(const char* what, int value, int low, int high);

}  // namespace qv::py
