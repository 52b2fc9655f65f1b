#pragma once
// The one description of the QV4183's registers: every address, the named
// registers' fields with their bits, value captions and how the program uses
// them. The masks, command values and byte-text positions the actions use
// are taken from these fields, so nothing is described twice. Bit masks are
// for 8-bit values; byte-text positions count from 1 (bit 7).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::reg {

inline constexpr int kRegisterCount = 32;  // the 5-bit address field
// Every register at power-on and after a software reset.
inline constexpr std::uint8_t kPowerOnValue = 0;

// How the program treats a register or field.
enum class Access {
  ReadWrite,  // state: read and written
  ReadOnly,   // the chip reports it; never written as state
  WriteOnly,  // written, never read back by the program
  Strobe,     // a 1 starts something; never kept as a value to write back
  Command,    // every write starts a memory or calibration command
};

struct FieldValue {
  int value;
  std::string_view caption;  // as the window shows it
};

// A run of bits, a run of characters in a byte text.
struct TextField {
  std::size_t first;  // 1-based, 1 = bit 7
  std::size_t length;
  // A copy, so the field outlives the byte text it came from.
  std::string Of(std::string_view byte_text) const {
    return byte_text.size() >= first ? std::string(byte_text.substr(first - 1, length))
                                     : std::string();
  }
};

struct Field {
  std::string_view name;
  int msb, lsb;
  Access access;
  std::span<const FieldValue> values;  // empty: the field is a number
  std::string_view meaning;

  constexpr int Width() const { return msb - lsb + 1; }
  constexpr std::int16_t Mask() const {
    return static_cast<std::int16_t>(((1 << Width()) - 1) << lsb);
  }
  constexpr int Of(int value) const { return (value & Mask()) >> lsb; }
  constexpr std::int16_t Place(int field_value) const {
    return static_cast<std::int16_t>((field_value << lsb) & Mask());
  }
  constexpr TextField Text() const {
    return {static_cast<std::size_t>(8 - msb), static_cast<std::size_t>(Width())};
  }
  // The caption of a field value, if the field names its values.
  constexpr std::optional<std::string_view> Caption(int field_value) const {
    for (const auto& v : values) {
      if (v.value == field_value) return v.caption;
    }
    return std::nullopt;
  }
};

struct Register {
  int address;
  std::string_view name;
  Access access;
  std::span<const Field> fields;
  std::string_view meaning;

  // Bits no field names: passed back as read, never given a meaning.
  constexpr std::int16_t UnusedMask() const {
    int used = 0;
    for (const auto& f : fields) used |= f.Mask();
    return static_cast<std::int16_t>(~used & 0xFF);
  }
};

// ---- RegSetup (0x00)
inline constexpr FieldValue kSpiModeValues[] = {{0, "4-Wire"}, {1, "3-Wire"}};
inline constexpr FieldValue kSpiFormatValues[] = {{0, "MSB 1st"}, {1, "LSB 1st"}};
inline constexpr Field kSetupSpiMode{"SPI", 7, 7, Access::ReadWrite, kSpiModeValues, "SPI Mode"};
inline constexpr Field kSetupSpiFormat{
    "ORDER", 6, 6, Access::ReadWrite, kSpiFormatValues, "SPI Format: bit order"};
inline constexpr Field kSetupSwReset{
    "SWRESET",      5,  5,
    Access::Strobe, {}, "software reset (\"SW Reset\"); the chip clears it itself"};
inline constexpr Field kSetupSleepField{"SLEEP",           4,  4,
                                        Access::ReadWrite, {}, "Disable Analog Outputs (SLEEP)"};
inline constexpr Field kSetupPowerDownField{"PWRDWN",          3,  3,
                                            Access::ReadWrite, {}, "Enable Powerdown (PWRDWN)"};
inline constexpr Field kSetupExtRefField{"EXTREF",          0,  0,
                                         Access::ReadWrite, {}, "Use External Reference (EXTREF)"};

// ---- RegDataSync (0x02)
inline constexpr FieldValue kDacFormatValues[] = {{0, "2's Comp"}, {1, "Unsigned"}};
inline constexpr FieldValue kDacModeValues[] = {{0, "DDR"}, {1, "SDR"}};
inline constexpr Field kDataFormat{"FORMAT",         7,           7, Access::ReadWrite,
                                   kDacFormatValues, "DAC Format"};
inline constexpr Field kDataMode{"MODE", 6, 6, Access::ReadWrite, kDacModeValues, "DAC Mode"};
inline constexpr Field kDataInvClkInField{"INVDCLKIN",       5,  5,
                                          Access::ReadWrite, {}, "Invert Dataclock Input"};
inline constexpr Field kDataInvClkOutField{"INVDCLKOUT",      4,  4,
                                           Access::ReadWrite, {}, "Invert Dataclock Output"};
inline constexpr Field kDataDisClkOutField{"DISDCLKOUT",      3,  3,
                                           Access::ReadWrite, {}, "Disable Dataclock Output"};
inline constexpr Field kDataSyncManualField{"SYNCMAN",         2,  2,
                                            Access::ReadWrite, {}, "synchronization Manual Mode"};
inline constexpr Field kDataSyncUpdField{
    "SYNCUPD", 1, 1, Access::Strobe, {}, "SYNCUPD: a rising edge takes the quadrant and sync mode"};
inline constexpr Field kDataSyncAlarmField{
    "SYNCALRM", 0, 0, Access::ReadOnly, {}, "SYNCALRM: the synchronization alarm"};

// ---- RegCal (0x0E)
inline constexpr FieldValue kCalValidValues[] = {{0, "valid"}, {1, "invalid"}};
inline constexpr FieldValue kCalStatValues[] = {
    {0, "Un-CAL"}, {1, "Self-CAL"}, {2, "Factory-CAL"}, {3, "User-CAL"}};
inline constexpr Field kCalValidField{"CALVALID",
                                      7,
                                      7,
                                      Access::ReadOnly,
                                      kCalValidValues,
                                      "CAL Is Valid: 0 when the calibration is valid"};
inline constexpr Field kCalStatField{
    "CALSTAT", 5, 4, Access::ReadOnly, kCalStatValues, "where the calibration in SMEM came from"};
inline constexpr Field kCalClkField{"CALCLK", 2, 0, Access::ReadWrite, {}, "CALCLK Value, 0 to 7"};

// ---- RegMemCtrl (0x0F): one command per write
inline constexpr std::int16_t kMemNone = 0;
inline constexpr std::int16_t kMemUnCal = 1;
inline constexpr std::int16_t kMemFmemRead = 2;
inline constexpr std::int16_t kMemSmemRead = 4;
inline constexpr std::int16_t kMemWrite = 8;
inline constexpr std::int16_t kMemFuseXfer = 16;
inline constexpr std::int16_t kMemSelfCal = 64;
inline constexpr FieldValue kMemCommandValues[] = {
    {kMemNone, "none"},       {kMemUnCal, "UNCAL"}, {kMemFmemRead, "FMEMRD"},
    {kMemSmemRead, "SMEMRD"}, {kMemWrite, "MEMWR"}, {kMemFuseXfer, "FMEM-SMEM"},
    {kMemSelfCal, "SELF-CAL"}};
inline constexpr Field kMemCommandField{"CMD",
                                        7,
                                        0,
                                        Access::Command,
                                        kMemCommandValues,
                                        "memory or calibration command; each write starts one"};

// ---- RegMemAddr (0x10), RegMemData (0x11)
inline constexpr Field kMemAddrField{
    "LOC", 7, 0, Access::WriteOnly, {}, "SMEM/FMEM location of the next memory command"};
inline constexpr Field kMemDataField{
    "DATA", 7, 0, Access::ReadWrite, {}, "byte to store (MEMWR) or byte fetched (SMEMRD, FMEMRD)"};

// ---- RegSyncStatus (0x15), RegSyncCtrl (0x16)
inline constexpr FieldValue kQuadrantValues[] = {{0, "00"}, {1, "01"}, {2, "10"}, {3, "11"}};
inline constexpr Field kSyncStatusQuadField{
    "QUAD", 1, 0, Access::ReadOnly, kQuadrantValues, "quadrant in use"};
inline constexpr Field kSyncExternalField{"SYNCEXT",         5,  5,
                                          Access::ReadWrite, {}, "synchronization External Mode"};
inline constexpr Field kSyncQuadField{
    "QUAD", 4, 3, Access::ReadWrite, kQuadrantValues, "quadrant to set; taken at the next SYNCUPD"};

inline constexpr Field kSetupFields[] = {kSetupSpiMode,    kSetupSpiFormat,      kSetupSwReset,
                                         kSetupSleepField, kSetupPowerDownField, kSetupExtRefField};
inline constexpr Field kDataSyncFields[] = {kDataFormat,         kDataMode,
                                            kDataInvClkInField,  kDataInvClkOutField,
                                            kDataDisClkOutField, kDataSyncManualField,
                                            kDataSyncUpdField,   kDataSyncAlarmField};
inline constexpr Field kCalFields[] = {kCalValidField, kCalStatField, kCalClkField};
inline constexpr Field kMemCtrlFields[] = {kMemCommandField};
inline constexpr Field kMemAddrFields[] = {kMemAddrField};
inline constexpr Field kMemDataFields[] = {kMemDataField};
inline constexpr Field kSyncStatusFields[] = {kSyncStatusQuadField};
inline constexpr Field kSyncCtrlFields[] = {kSyncExternalField, kSyncQuadField};

inline constexpr std::int16_t RegSetup = 0x00;
inline constexpr std::int16_t RegDataSync = 0x02;
inline constexpr std::int16_t RegCal = 0x0E;
inline constexpr std::int16_t RegMemCtrl = 0x0F;
inline constexpr std::int16_t RegMemAddr = 0x10;
inline constexpr std::int16_t RegMemData = 0x11;
inline constexpr std::int16_t RegSyncStatus = 0x15;
inline constexpr std::int16_t RegSyncCtrl = 0x16;

inline constexpr Register kRegisters[] = {
    {RegSetup, "RegSetup", Access::ReadWrite, kSetupFields, "SPI and power setup"},
    {RegDataSync, "RegDataSync", Access::ReadWrite, kDataSyncFields,
     "DAC data format and synchronization"},
    {RegCal, "RegCal", Access::ReadWrite, kCalFields, "calibration status and CALCLK"},
    {RegMemCtrl, "RegMemCtrl", Access::Command, kMemCtrlFields, "memory and calibration commands"},
    {RegMemAddr, "RegMemAddr", Access::ReadWrite, kMemAddrFields, "calibration-memory location"},
    {RegMemData, "RegMemData", Access::ReadWrite, kMemDataFields, "calibration-memory data"},
    {RegSyncStatus, "RegSyncStatus", Access::ReadOnly, kSyncStatusFields, "synchronization status"},
    {RegSyncCtrl, "RegSyncCtrl", Access::ReadWrite, kSyncCtrlFields, "synchronization control"},
};

// The named register at `address`, or nullptr.
constexpr const Register* FindRegister(int address) {
  for (const auto& r : kRegisters) {
    if (r.address == address) return &r;
  }
  return nullptr;
}
// The name a register has in this map, if any ("RegCal" for 0x0E).
std::optional<std::string_view> RegisterName(int address);

// "SPI=4-Wire ORDER=MSB-1st SWRESET=1 ..." for every field of a named
// register (`all`), or only the fields that are not 0 (traces and logs).
// Captions have their blanks turned into '-', so each field is one word.
// Empty for a register the map does not name.
std::string DescribeFields(int address, std::uint8_t value, bool all);

// ---- What the actions use, taken from the fields above.
// RegSetup
inline constexpr std::int16_t kSetup3Wire = kSetupSpiMode.Mask();
inline constexpr std::int16_t kSetupLsbFirst = kSetupSpiFormat.Mask();
inline constexpr std::int16_t kSetupSoftReset = kSetupSwReset.Mask();
inline constexpr std::int16_t kSetupSleep = kSetupSleepField.Mask();
inline constexpr std::int16_t kSetupPowerDown = kSetupPowerDownField.Mask();
inline constexpr std::int16_t kSetupExtRef = kSetupExtRefField.Mask();
inline constexpr std::int16_t kSetupAtStart = 0;  // written while the window loads
// RegDataSync
inline constexpr std::int16_t kDataUnsigned = kDataFormat.Mask();
inline constexpr std::int16_t kDataSdr = kDataMode.Mask();
inline constexpr std::int16_t kDataInvClkIn = kDataInvClkInField.Mask();
inline constexpr std::int16_t kDataInvClkOut = kDataInvClkOutField.Mask();
inline constexpr std::int16_t kDataDisClkOut = kDataDisClkOutField.Mask();
inline constexpr std::int16_t kDataSyncManual = kDataSyncManualField.Mask();
inline constexpr std::int16_t kDataSyncUpd = kDataSyncUpdField.Mask();
inline constexpr std::int16_t kDataSyncAlarm = kDataSyncAlarmField.Mask();
// RegCal
inline constexpr std::int16_t kCalInvalid = kCalValidField.Mask();
// Bits the chip keeps from a write: CALCLK and the bits no field names.
inline constexpr std::int16_t kCalStoredMask =
    kCalClkField.Mask() | FindRegister(RegCal)->UnusedMask();
inline constexpr int kCalStatUnCal = 0;
inline constexpr int kCalStatSelf = 1;
inline constexpr int kCalStatFactory = 2;
inline constexpr int kCalStatUser = 3;
// RegSyncCtrl
inline constexpr std::int16_t kSyncExternal = kSyncExternalField.Mask();

// Fields the actions read out of a byte text.
inline constexpr TextField kFieldCalValid = kCalValidField.Text();
inline constexpr TextField kFieldCalStat = kCalStatField.Text();
inline constexpr TextField kFieldCalClk = kCalClkField.Text();
inline constexpr TextField kFieldSyncAlarm = kDataSyncAlarmField.Text();
inline constexpr TextField kFieldQuadrant = kSyncStatusQuadField.Text();

}  // namespace qv::reg
