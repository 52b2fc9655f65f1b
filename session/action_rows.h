#pragma once
// What the catalogue's row files share: each topic's rows, and small helpers
// for their execute functions. Not for front ends: they use
// session/action_catalogue.h.

#include <span>

#include "session/action_catalogue.h"
#include "session/chip_effect.h"

namespace qv::rows {

std::span<const Action> RegisterActions();
std::span<const Action> CalibrationActions();
std::span<const Action> MemoryActions();
std::span<const Action> SmemFileActions();
std::span<const Action> SyncActions();
std::span<const Action> ConfigurationFileActions();
// Rows a build adds after the topics' own: none in the programs
// (session/added_rows.cpp); a test binary that defines this function adds
// its rows, which every front end linked into it then serves.
std::span<const Action> AddedActions();

// What the device functions the rows call leave on the chip, for the rows'
// effect functions (session/row_effects.cpp).
void ResetEffect(ChipEffect& effect);
// One write of RegMemCtrl.
void CommandEffect(ChipEffect& effect, int command);
// SYNCUPD raised and RegDataSync written back as read.
void SyncUpdateEffect(ChipEffect& effect);
// A memory location read as SMEMRead and FMEMRead do; `value` when known.
void MemoryReadEffect(ChipEffect& effect, Memory memory, int location, std::optional<int> value);
// A location stored as MemWrite does.
void MemoryWriteEffect(ChipEffect& effect, int location, int value);
// One whole write of any register, with what it starts.
void RegisterWriteEffect(ChipEffect& effect, int address, int value);

inline std::int16_t Int16(const std::vector<ArgValue>& args, std::size_t i) {
  return static_cast<std::int16_t>(std::get<int>(args[i]));
}
inline std::optional<bool> Switch(const std::vector<ArgValue>& args, std::size_t i) {
  return std::get<std::optional<bool>>(args[i]);
}
inline const FileValue& File(const std::vector<ArgValue>& args, std::size_t i) {
  return std::get<FileValue>(args[i]);
}

inline ActionValues Values(std::vector<ResultValue> values, Outcome outcome = Outcome::Done,
                           std::string message = {}) {
  return ActionValues::Of(std::move(values), outcome, std::move(message));
}
inline ActionValues Refused(bool bad_content, std::string message) {
  return ActionValues::Of({}, bad_content ? Outcome::BadFile : Outcome::FileError,
                          std::move(message));
}

}  // namespace qv::rows
