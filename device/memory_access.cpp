#include "device/memory_access.h"

#include "device/register_io.h"
#include "device/register_map.h"
#include "link/bit_text.h"

namespace qv {
namespace {

std::int16_t MemRead(std::int16_t base, std::int16_t location, std::int16_t command,
                     std::int16_t delay) {
  WriteRegister(base, reg::RegMemAddr, location, delay);
  WriteRegister(base, reg::RegMemCtrl, command, delay);
  const std::string text = ReadRegister(base, reg::RegMemData, delay);
  WriteRegister(base, reg::RegMemCtrl, reg::kMemNone, delay);
  return Bin2Int(text.substr(0, 8));
}

}  // namespace

void MemWrite(std::int16_t base, std::int16_t location, std::int16_t value, std::int16_t delay) {
  WriteRegister(base, reg::RegMemData, value, delay);
  WriteRegister(base, reg::RegMemCtrl, reg::kMemWrite, delay);
  WriteRegister(base, reg::RegMemAddr, location, delay);
  WriteRegister(base, reg::RegMemCtrl, reg::kMemNone, delay);
}

std::int16_t SMEMRead(std::int16_t base, std::int16_t location, std::int16_t delay) {
  return MemRead(base, location, reg::kMemSmemRead, delay);
}

std::int16_t FMEMRead(std::int16_t base, std::int16_t location, std::int16_t delay) {
  return MemRead(base, location, reg::kMemFmemRead, delay);
}

}  // namespace qv
