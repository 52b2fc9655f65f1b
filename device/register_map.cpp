#include "device/register_map.h"

namespace qv::reg {

std::optional<std::string_view> RegisterName(int address) {
  switch (address) {
    case RegSetup: return "RegSetup";
    case RegDataSync: return "RegDataSync";
    case RegCal: return "RegCal";
    case RegMemCtrl: return "RegMemCtrl";
    case RegMemAddr: return "RegMemAddr";
    case RegMemData: return "RegMemData";
    case RegSyncStatus: return "RegSyncStatus";
    case RegSyncCtrl: return "RegSyncCtrl";
    default: return std::nullopt;
  }
}

}  // namespace qv::reg
