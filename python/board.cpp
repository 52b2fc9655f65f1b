#include "python/board.h"

#include "device/any_register_action.h"
#include "device/calibration_action.h"
#include "device/memory_access.h"
#include "device/memory_action.h"
#include "device/register_io.h"
#include "device/register_map.h"
#include "device/reset_action.h"
#include "device/smem_file.h"
#include "device/sync_action.h"
#include "backends/ftdi_options.h"
#include "link/bit_text.h"
#include "link/hex_text.h"
#include "session/program_options.h"

namespace qv::py {
namespace {

std::vector<std::tuple<std::string, int, int>> AsTuples(const std::vector<RegisterDifference>& differences) {
  std::vector<std::tuple<std::string, int, int>> out;
  for (const auto& d : differences) {
    const auto name = reg::RegisterName(d.address);
    out.emplace_back(name ? std::string(*name) : HexAddress(d.address), d.expected, d.actual);
  }
  return out;
}

RegisterFile Parsed(const std::string& path) {
  RegisterFile file = ReadRegisterFile(path);
  if (file.ok) return file;
  if (file.bad_content) throw ContentError(file.message);
  throw SystemError(file.message, 0);
}

void Failed(const SmemFileResult& result) {
  if (result.ok) return;
  if (result.bad_content) throw ContentError(result.message);
  throw SystemError(result.message, 0);
}

}  // namespace

int Checked(const char* what, int value, int low, int high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string(what) + " " + std::to_string(value) + " is outside " +
                            std::to_string(low) + ".." + std::to_string(high));
  }
  return value;
}

Board::Board(const BoardOptions& o) {
  if (o.port == "LPT1") {
    base_ = kLPT1;
  } else if (o.port == "LPT2") {
    base_ = kLPT2;
  } else {
    throw std::invalid_argument("port \"" + o.port + "\" must be \"LPT1\" or \"LPT2\"");
  }
  delay_ = static_cast<std::int16_t>(Checked("delay", o.delay, 1, SPIDelay));
  SessionOptions options;
  options.simulate = o.simulate;
  options.device = o.device.value_or("");
  options.trace_path = o.trace.value_or("");
  options.vcd_path = o.vcd.value_or("");
  options.ftdi = o.ftdi;
  options.ftdi_pins = o.ftdi_pins.value_or("");
  if (!options.ftdi_pins.empty()) {
    FtdiPins pins;
    std::string error;
    if (!FtdiPins::Parse(options.ftdi_pins, pins, error)) throw std::invalid_argument(error);
  }
  options.device_base = base_;
  options.delay = delay_;
  if (const std::string clash = CheckSessionOptions(options); !clash.empty()) throw std::invalid_argument(clash);
  try {
    session_ = std::make_unique<PortSession>(options);
  } catch (const std::exception& e) {
    throw SystemError(e.what(), 0);
  }
  if (!session_->Select(base_)) {
    const std::string error = session_->Error();
    const int number = session_->ErrorNumber();
    session_.reset();
    throw SystemError(error, number);
  }
}

PortSession& Board::Session() const {
  if (!session_) throw std::runtime_error("the board is closed");
  return *session_;
}

std::string Board::describe() const { return session_ ? session_->Describe() : "closed"; }

void Board::Act(const std::string& label, const std::function<void()>& action) {
  std::lock_guard lock(mutex_);
  const ActionResult result = Session().Run(label, action);
  if (!result.fault.empty()) {
    reported_ = result.fault;
    throw PortFault(result.fault);
  }
}

void Board::close() {
  std::lock_guard lock(mutex_);
  if (!session_) return;
  const std::string closing = session_->Close();
  session_.reset();
  // A failure already raised by a call is not raised again.
  if (!closing.empty() && closing != reported_) throw PortFault(closing);
}

int Board::reg_read(int address) {
  const auto a = static_cast<std::int16_t>(Checked("address", address, 0, 0x1F));
  std::string hex;
  Act("reg-read", [&] { hex = ReadAnyRegister(base_, a, delay_); });
  return std::stoi(hex, nullptr, 16);
}

void Board::reg_write(int address, int value) {
  const auto a = static_cast<std::int16_t>(Checked("address", address, 0, 0x1F));
  const auto v = static_cast<std::int16_t>(Checked("value", value, 0, 0xFF));
  Act("reg-write", [&] { WriteAnyRegister(base_, a, v, delay_); });
}

void Board::config(const ConfigSettings& settings) {
  Act("config", [&] { SetConfigurationRegisters(base_, settings, delay_); });
}

std::pair<std::string, bool> Board::calstat() {
  CalStatus status;
  Act("calstat", [&] { status = GetCalStatus(base_, delay_); });
  return {status.calstat ? CalStatCaption(*status.calstat) : "none", status.valid};
}

int Board::calclk_get() {
  int value = 0;
  Act("calclk-get", [&] { value = GetCalClk(base_, delay_); });
  return value;
}

void Board::calclk_set(int value) {
  const auto v = static_cast<std::int16_t>(Checked("CALCLK", value, 0, 7));
  Act("calclk-set", [&] { SetCalClk(base_, v, delay_); });
}

void Board::self_cal() {
  Act("self-cal", [&] { SelfCalibrate(base_, delay_); });
}

void Board::fuse_xfer() {
  Act("fuse-xfer", [&] { TransferFmemToSmem(base_, delay_); });
}

int Board::smem_read(int location) {
  const auto l = static_cast<std::int16_t>(Checked("location", location, 0, 255));
  std::int16_t value = 0;
  Act("smem-read", [&] { value = SMEMRead(base_, l, delay_); });
  return value;
}

int Board::fmem_read(int location) {
  const auto l = static_cast<std::int16_t>(Checked("location", location, 0, 255));
  std::int16_t value = 0;
  Act("fmem-read", [&] { value = FMEMRead(base_, l, delay_); });
  return value;
}

void Board::smem_write(int location, int value) {
  const auto l = static_cast<std::int16_t>(Checked("location", location, 0, 255));
  const auto v = static_cast<std::int16_t>(Checked("value", value, 0, 255));
  Act("smem-write", [&] { MemWrite(base_, l, v, delay_); });
}

void Board::uncal(bool on) {
  Act("uncal", [&] { SetUnCal(base_, on, delay_); });
}

int Board::smem_save(const std::string& path) {
  SmemFileResult result;
  Act("smem-save", [&] { result = SaveSmemToFile(base_, path, nullptr, delay_); });
  Failed(result);
  return result.locations;
}

int Board::smem_load(const std::string& path) {
  SmemFileResult result;
  Act("smem-load", [&] { result = LoadSmemFromFile(base_, path, nullptr, delay_); });
  Failed(result);
  return result.locations;
}

void Board::sync_upd() {
  Act("sync-upd", [&] { SendSyncUpd(base_, delay_); });
}

int Board::sync_alarm() {
  char alarm = '0';
  Act("sync-alarm", [&] { alarm = GetSyncAlarm(base_, delay_); });
  return alarm == '1' ? 1 : 0;
}

std::optional<std::string> Board::quad_get() {
  std::optional<int> q;
  Act("quad-get", [&] { q = GetQuadrant(base_, delay_); });
  if (!q) return std::nullopt;
  return QuadrantCaption(*q);
}

void Board::quad_set(const std::string& quadrant, bool external) {
  std::optional<int> q;
  for (int i = 0; i < 4; ++i) {
    if (quadrant == QuadrantCaption(i)) q = i;
  }
  if (!q) throw std::invalid_argument("quadrant \"" + quadrant + "\" must be \"00\", \"01\", \"10\" or \"11\"");
  Act("quad-set", [&] { SetQuadrant(base_, external, q, delay_); });
}

void Board::sync_mode(std::optional<bool> manual, std::optional<bool> external) {
  Act("sync-mode", [&] { SetSyncMode(base_, manual, external, delay_); });
}

void Board::hw_reset() {
  Act("hw-reset", [&] { HardwareReset(base_); });
}

void Board::sw_reset() {
  Act("sw-reset", [&] { SoftwareReset(base_, delay_); });
}

std::map<int, int> Board::dump() {
  std::map<int, int> values;
  Act("dump", [&] {
    for (int a = 0; a < reg::kRegisterCount; ++a) {
      values[a] = Bin2Int(ReadRegister(base_, static_cast<std::int16_t>(a), delay_));
    }
  });
  return values;
}

void Board::regs_save(const std::string& path) {
  ConfigSaveResult result;
  const ConfigHeader header{std::string("qv4183 (Python) ") + QV_VERSION, describe()};
  Act("regs-save", [&] { result = SaveConfiguration(base_, path, header, nullptr, delay_); });
  if (!result.ok) throw SystemError(result.message, 0);
}

std::vector<std::tuple<std::string, int, int>> Board::regs_load(const std::string& path,
                                                                std::vector<std::string>& skipped) {
  const RegisterFile file = Parsed(path);
  skipped = file.skipped;
  std::vector<RegisterDifference> differences;
  Act("regs-load", [&] { differences = WriteConfiguration(base_, file.settings, nullptr, delay_); });
  return AsTuples(differences);
}

std::vector<std::tuple<std::string, int, int>> Board::regs_verify(const std::string& path) {
  const RegisterFile file = Parsed(path);
  std::vector<RegisterDifference> differences;
  Act("regs-verify", [&] { differences = VerifyConfiguration(base_, file.settings, nullptr, delay_); });
  return AsTuples(differences);
}

}  // namespace qv::py
