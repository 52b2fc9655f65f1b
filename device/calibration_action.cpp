#include "device/calibration_action.h"

#include "device/register_io.h"
#include "device/register_map.h"
#include "link/bit_text.h"

namespace qv {

CalStatus GetCalStatus(std::int16_t base, std::int16_t delay) {
  const std::string text = ReadRegister(base, reg::RegCal, delay);
  CalStatus status;
  static constexpr std::string_view kPatterns[] = {"00", "01", "10", "11"};
  const auto field = reg::kFieldCalStat.Of(text);
  for (int i = 0; i < 4; ++i) {
    if (field == kPatterns[i]) {
      status.calstat = i;
      break;
    }
  }
  status.valid = reg::kFieldCalValid.Of(text) == "0";
  return status;
}

int GetCalClk(std::int16_t base, std::int16_t delay) {
  return Bin2Int(reg::kFieldCalClk.Of(ReadRegister(base, reg::RegCal, delay)));
}

void SetCalClk(std::int16_t base, std::int16_t value, std::int16_t delay) {
  WriteRegister(base, reg::RegCal, value, delay);
}

void SelfCalibrate(std::int16_t base, std::int16_t delay) {
  WriteRegister(base, reg::RegMemCtrl, reg::kMemNone, delay);
  WriteRegister(base, reg::RegMemCtrl, reg::kMemSelfCal, delay);
}

void TransferFmemToSmem(std::int16_t base, std::int16_t delay) {
  WriteRegister(base, reg::RegMemCtrl, reg::kMemNone, delay);
  WriteRegister(base, reg::RegMemCtrl, reg::kMemFuseXfer, delay);
}

const char* CalStatCaption(int calstat) {
  const auto caption = reg::kCalStatField.Caption(calstat);
  return caption ? caption->data() : "";
}

}  // namespace qv
