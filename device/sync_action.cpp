/*
 * Drives the chip's synchronization through RegDataSync, RegSyncStatus and RegSyncCtrl, keeping no
 * state between calls. SetQuadrant writes its choice before it pulses SYNCUPD, because the rising
 * edge is what takes the quadrant. SetSyncMode changes the mode bits without sending a pulse.
 */
#include "device/sync_action.h"

#include "device/owned_bit.h"
#include "device/register_io.h"
#include "device/register_map.h"

namespace qv {

void SendSyncUpd(std::int16_t base, std::int16_t delay) {
  const std::int16_t r = ReadByte(base, reg::RegDataSync, delay);
  // With SYNCUPD read as 0, adding 2 raises that bit alone: 0x84 goes out as 0x86, and the next
  // write drops it again.
  WriteRegister(base, reg::RegDataSync, static_cast<std::int16_t>(r + reg::kDataSyncUpd), delay);
  WriteRegister(base, reg::RegDataSync, r, delay);
}

char GetSyncAlarm(std::int16_t base, std::int16_t delay) {
  const auto field = reg::kFieldSyncAlarm.Of(ReadRegister(base, reg::RegDataSync, delay));
  return field.empty() ? '0' : field.front();
}

std::optional<int> GetQuadrant(std::int16_t base, std::int16_t delay) {
  const std::string text = ReadRegister(base, reg::RegSyncStatus, delay);
  const auto field = reg::kFieldQuadrant.Of(text);
  for (int q = 0; q < 4; ++q) {
    if (field == QuadrantCaption(q)) return q;
  }
  return std::nullopt;
}

void SetQuadrant(std::int16_t base, bool external, std::optional<int> quadrant,
                 std::int16_t delay) {
  std::int16_t v = external ? reg::kSyncExternal : 0;
  // Quadrant 2 is placed as 0x10, giving 0x30 together with the external bit.
  if (quadrant) v = static_cast<std::int16_t>(v + reg::kSyncQuadField.Place(*quadrant));
  WriteRegister(base, reg::RegSyncCtrl, v, delay);
  SendSyncUpd(base, delay);
}

void SetSyncMode(std::int16_t base, std::optional<bool> manual, std::optional<bool> external,
                 std::int16_t delay) {
  const OwnedBit manual_bit[] = {{reg::kDataSyncManual, manual}};
  SetOwnedBits(base, reg::RegDataSync, manual_bit, delay);
  const OwnedBit external_bit[] = {{reg::kSyncExternal, external}};
  SetOwnedBits(base, reg::RegSyncCtrl, external_bit, delay);
}

std::string QuadrantCaption(int quadrant) {
  // The mask keeps the lookup within the four captions, so the optional is filled for any int; 4
  // gives "00".
  return std::string(*reg::kSyncQuadField.Caption(quadrant & 3));
}

}  // namespace qv
