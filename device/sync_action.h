#pragma once
// The synchronization panel's device side. Quadrants are named by their
// captions' value: "00" = 0, "01" = 1, "10" = 2, "11" = 3.

#include <cstdint>
#include <optional>
#include <string>

#include "link/delay.h"

namespace qv {

// Read RegDataSync, write it plus 2 (arithmetic, saturating in the link),
// then write it back as read.
void SendSyncUpd(std::int16_t base, std::int16_t delay = SPIDelay);
// Character 8 of RegDataSync: '0' or '1'.
char GetSyncAlarm(std::int16_t base, std::int16_t delay = SPIDelay);
// Bits 1..0 of RegSyncStatus, if they match a caption.
std::optional<int> GetQuadrant(std::int16_t base, std::int16_t delay = SPIDelay);
// Writes RegSyncCtrl whole (the quadrant bits 0 when none is given), then
// the SYNCUPD strobe.
void SetQuadrant(std::int16_t base, bool external, std::optional<int> quadrant,
                 std::int16_t delay = SPIDelay);
// Read-modify-write of RegDataSync's SYNCMAN and RegSyncCtrl's SYNCEXT;
// nullopt keeps a bit as read.
void SetSyncMode(std::int16_t base, std::optional<bool> manual, std::optional<bool> external,
                 std::int16_t delay = SPIDelay);

// "00".."11"
std::string QuadrantCaption(int quadrant);

}  // namespace qv
