#pragma once
// The one place that names the QV4183's registers, bits, command values and
// the byte-text positions the panels read fields from. Bit masks are for
// 8-bit register values; character positions count from 1 (bit 7).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::reg {

inline constexpr std::int16_t RegSetup = 0x00;
inline constexpr std::int16_t RegDataSync = 0x02;
inline constexpr std::int16_t RegCal = 0x0E;
inline constexpr std::int16_t RegMemCtrl = 0x0F;
inline constexpr std::int16_t RegMemAddr = 0x10;
inline constexpr std::int16_t RegMemData = 0x11;
inline constexpr std::int16_t RegSyncStatus = 0x15;
inline constexpr std::int16_t RegSyncCtrl = 0x16;

inline constexpr int kRegisterCount = 32;  // the 5-bit address field

// RegSetup
inline constexpr std::int16_t kSetup3Wire = 128;
inline constexpr std::int16_t kSetupLsbFirst = 64;
inline constexpr std::int16_t kSetupSoftReset = 32;
inline constexpr std::int16_t kSetupSleep = 16;
inline constexpr std::int16_t kSetupPowerDown = 8;
inline constexpr std::int16_t kSetupExtRef = 1;
inline constexpr std::int16_t kSetupAtStart = 0;
inline constexpr std::int16_t kSetupSWReset = kSetupSoftReset;

// RegDataSync
inline constexpr std::int16_t kDataUnsigned = 128;
inline constexpr std::int16_t kDataSdr = 64;
inline constexpr std::int16_t kDataInvClkIn = 32;
inline constexpr std::int16_t kDataInvClkOut = 16;
inline constexpr std::int16_t kDataDisClkOut = 8;
inline constexpr std::int16_t kDataSyncManual = 4;
inline constexpr std::int16_t kDataSyncUpd = 2;
inline constexpr std::int16_t kDataSyncAlarm = 1;

// RegCal
inline constexpr std::int16_t kCalInvalid = 128;     // 0 = CAL valid
inline constexpr std::int16_t kCalStatMask = 0x30;
inline constexpr int kCalStatShift = 4;
inline constexpr std::int16_t kCalClkMask = 0x07;
inline constexpr std::int16_t kCalStoredMask = 0x4F;  // bits 6, 3 and 2..0 hold what is written

// CALSTAT values (bits 5..4 of RegCal)
inline constexpr int kCalStatUnCal = 0;
inline constexpr int kCalStatSelf = 1;
inline constexpr int kCalStatFactory = 2;
inline constexpr int kCalStatUser = 3;

// RegMemCtrl commands
inline constexpr std::int16_t kMemNone = 0;
inline constexpr std::int16_t kMemUnCal = 1;
inline constexpr std::int16_t kMemFmemRead = 2;
inline constexpr std::int16_t kMemSmemRead = 4;
inline constexpr std::int16_t kMemWrite = 8;
inline constexpr std::int16_t kMemFuseXfer = 16;
inline constexpr std::int16_t kMemSelfCal = 64;

// RegSyncCtrl
inline constexpr std::int16_t kSyncExternal = 32;
inline constexpr std::int16_t kSyncQuadMask = 0x18;
inline constexpr int kSyncQuadShift = 3;
inline constexpr std::int16_t kSyncQuad00 = 0;
inline constexpr std::int16_t kSyncQuad01 = 8;
inline constexpr std::int16_t kSyncQuad10 = 16;
inline constexpr std::int16_t kSyncQuad11 = 24;

// RegSyncStatus
inline constexpr std::int16_t kSyncStatusQuadMask = 0x03;

// Fields read out of a byte text: first character and length.
struct TextField {
  std::size_t first;  // 1-based, 1 = bit 7
  std::size_t length;
  // A copy, so the field outlives the byte text it came from.
  std::string Of(std::string_view byte_text) const {
    return byte_text.size() >= first ? std::string(byte_text.substr(first - 1, length)) : std::string();
  }
};
inline constexpr TextField kFieldCalValid{1, 1};
inline constexpr TextField kFieldCalStat{3, 2};
inline constexpr TextField kFieldCalClk{6, 3};
inline constexpr TextField kFieldSyncAlarm{8, 1};
inline constexpr TextField kFieldQuadrant{7, 2};

// The name a register has in this map, if any ("RegCal" for 0x0E).
std::optional<std::string_view> RegisterName(int address);

}  // namespace qv::reg
