#pragma once
// The synchronization panel's device side. Quadrants are named by their
// captions' value: "00" = 0, "01" = 1, "10" = 2, "11" = 3.

#include <cstdint>
#include <optional>
#include <string>

#include "device/check_state.h"
#include "link/delay.h"

namespace qv {

// Read RegDataSync, write it plus 2 (arithmetic, saturating in the link),
// then write it back as read.
void SendSyncUpd(std::int16_t base, std::int16_t delay = SPIDelay);
// Character 8 of RegDataSync: '0' or '1'.
char GetSyncAlarm(std::int16_t base, std::int16_t delay = SPIDelay);
// Bits 1..0 of RegSyncStatus, if they match a caption.
std::optional<int> GetQuadrant(std::int16_t base, std::int16_t delay = SPIDelay);
// Writes RegSyncCtrl whole (external mode only when exactly checked), then
// the SYNCUPD strobe.
void SetQuadrant(std::int16_t base, CheckState external, std::optional<int> quadrant,
                 std::int16_t delay = SPIDelay);
// Read-modify-write of RegDataSync bit 2 and RegSyncCtrl bit 5.
void SetSyncMode(std::int16_t base, CheckState manual, CheckState external,
                 std::int16_t delay = SPIDelay);

// "00".."11"
std::string QuadrantCaption(int quadrant);

}  // namespace qv
