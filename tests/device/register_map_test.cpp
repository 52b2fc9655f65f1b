/*
 * Guards the register table that supplies the constants, names and field descriptions. One group
 * of tests walks every register and field for ranges, duplicates and overlaps, and checks that a
 * field's text position agrees with its bit mask. Another pins the derived constants to literal
 * numbers, so that an edit to the table cannot shift them unnoticed. The rest check the access
 * kinds and the text made from a register value; none of it needs a port.
 */
#include "device/register_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "link/hex_text.h"

namespace qv {
namespace {

using reg::Access;

TEST(RegisterTable, EveryFieldFitsItsRegisterAndNoneOverlap) {
  std::set<int> addresses;
  for (const auto& r : reg::kRegisters) {
    SCOPED_TRACE(std::string(r.name));
    EXPECT_TRUE(addresses.insert(r.address).second) << "address used twice";
    EXPECT_GE(r.address, 0);
    EXPECT_LT(r.address, reg::kRegisterCount);
    EXPECT_FALSE(r.fields.empty());
    // Collects the masks of the fields seen so far, so a field that shares a bit with an earlier
    // one shows up as a non-zero AND.
    int used = 0;
    std::set<std::string_view> names;
    for (const auto& f : r.fields) {
      SCOPED_TRACE(std::string(f.name));
      EXPECT_TRUE(names.insert(f.name).second) << "field name used twice";
      EXPECT_EQ(f.name.find(' '), std::string_view::npos) << "a field name is one word";
      EXPECT_GE(f.lsb, 0);
      EXPECT_LE(f.msb, 7);
      EXPECT_LE(f.lsb, f.msb);
      EXPECT_EQ(used & f.Mask(), 0) << "overlaps another field";
      used |= f.Mask();
      std::set<int> values;
      for (const auto& v : f.values) {
        EXPECT_GE(v.value, 0);
        // A value must fit its field: a two-bit field has room for 0 to 3, as 1 << 2 is 4.
        EXPECT_LT(v.value, 1 << f.Width()) << v.caption;
        EXPECT_TRUE(values.insert(v.value).second) << v.caption;
        EXPECT_FALSE(v.caption.empty());
      }
    }
    // Together with the next check this makes the unused bits the exact complement of the fields.
    // RegCal's masks 0x80, 0x30 and 0x07 join to 0xB7, which leaves 0x48 unused.
    EXPECT_EQ(used | r.UnusedMask(), 0xFF);
    EXPECT_EQ(used & r.UnusedMask(), 0);
  }
}

TEST(RegisterTable, TextPositionsPickExactlyTheFieldsBits) {
  for (const auto& r : reg::kRegisters) {
    for (const auto& f : r.fields) {
      SCOPED_TRACE(std::string(r.name) + "." + std::string(f.name));
      // Written as eight digits, the mask has a 1 exactly where the field lies, so cutting out the
      // field must give nothing but 1s. For CALSTAT, 0x30 becomes 00110000 and two digits from the
      // third on give 11.
      const std::string text = ByteBinary(static_cast<std::uint8_t>(f.Mask()));
      EXPECT_EQ(f.Text().Of(text), std::string(static_cast<std::size_t>(f.Width()), '1'));
      // The complement is computed as an int with its high bits set, and the cast keeps just the
      // low byte.
      const std::string rest = ByteBinary(static_cast<std::uint8_t>(~f.Mask()));
      EXPECT_EQ(f.Text().Of(rest), std::string(static_cast<std::size_t>(f.Width()), '0'));
    }
  }
}

// The values the actions send and the positions they read, as the chip
// defines them; the constants are taken from the table, so a slip in the
// table shows here.
TEST(RegisterTable, TheActionsConstantsAgreeWithTheChip) {
  struct Case {
    const char* name;
    int actual, expected;
  };
  // Text positions count from 1 at the most significant digit: bit 6 would be position 2, and
  // SYNCALRM in bit 0 is at 8. Place shifts a number into its field, so quadrant 2 becomes 2 << 3
  // = 16 and quadrant 3 becomes 24. The status register has the quadrant in its lowest two bits
  // instead, hence mask 3.
  const Case cases[] = {
      {"RegSetup", reg::RegSetup, 0x00},
      {"RegDataSync", reg::RegDataSync, 0x02},
      {"RegCal", reg::RegCal, 0x0E},
      {"RegMemCtrl", reg::RegMemCtrl, 0x0F},
      {"RegMemAddr", reg::RegMemAddr, 0x10},
      {"RegMemData", reg::RegMemData, 0x11},
      {"RegSyncStatus", reg::RegSyncStatus, 0x15},
      {"RegSyncCtrl", reg::RegSyncCtrl, 0x16},
      {"3-Wire", reg::kSetup3Wire, 128},
      {"LSB 1st", reg::kSetupLsbFirst, 64},
      {"SW Reset", reg::kSetupSoftReset, 32},
      {"SLEEP", reg::kSetupSleep, 16},
      {"PWRDWN", reg::kSetupPowerDown, 8},
      {"EXTREF", reg::kSetupExtRef, 1},
      {"Unsigned", reg::kDataUnsigned, 128},
      {"SDR", reg::kDataSdr, 64},
      {"Invert Dataclock Input", reg::kDataInvClkIn, 32},
      {"Invert Dataclock Output", reg::kDataInvClkOut, 16},
      {"Disable Dataclock Output", reg::kDataDisClkOut, 8},
      {"Manual Mode", reg::kDataSyncManual, 4},
      {"SYNCUPD", reg::kDataSyncUpd, 2},
      {"SYNCALRM", reg::kDataSyncAlarm, 1},
      {"CAL invalid", reg::kCalInvalid, 128},
      {"RegCal kept bits", reg::kCalStoredMask, 0x4F},
      {"External Mode", reg::kSyncExternal, 32},
      {"quadrant 10 set", reg::kSyncQuadField.Place(2), 16},
      {"quadrant 11 set", reg::kSyncQuadField.Place(3), 24},
      {"quadrant read mask", reg::kSyncStatusQuadField.Mask(), 3},
      {"CALSTAT mask", reg::kCalStatField.Mask(), 0x30},
      {"CALCLK mask", reg::kCalClkField.Mask(), 0x07},
      {"CAL valid at", static_cast<int>(reg::kFieldCalValid.first), 1},
      {"CALSTAT at", static_cast<int>(reg::kFieldCalStat.first), 3},
      {"CALSTAT length", static_cast<int>(reg::kFieldCalStat.length), 2},
      {"CALCLK at", static_cast<int>(reg::kFieldCalClk.first), 6},
      {"CALCLK length", static_cast<int>(reg::kFieldCalClk.length), 3},
      {"SYNCALRM at", static_cast<int>(reg::kFieldSyncAlarm.first), 8},
      {"quadrant at", static_cast<int>(reg::kFieldQuadrant.first), 7},
      {"quadrant length", static_cast<int>(reg::kFieldQuadrant.length), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  const int commands[] = {reg::kMemNone,  reg::kMemUnCal,    reg::kMemFmemRead, reg::kMemSmemRead,
                          reg::kMemWrite, reg::kMemFuseXfer, reg::kMemSelfCal};
  // Paired with commands by index, so a new command needs its number at the same place here and a
  // higher loop bound below.
  const int expected[] = {0, 1, 2, 4, 8, 16, 64};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(commands[i], expected[i]);
    // The caption look-up also has to succeed, because a command without a name would be described
    // by its bare number.
    EXPECT_TRUE(reg::kMemCommandField.Caption(commands[i]))
        << "command " << commands[i] << " is named";
  }
}

TEST(RegisterTable, AccessSaysWhatThePanelMustNotTreatAsState) {
  // The result is dereferenced unchecked, which holds only for addresses in the table; 0x05 below
  // is not in it and gives null.
  EXPECT_EQ(reg::FindRegister(reg::RegMemCtrl)->access, Access::Command);
  EXPECT_EQ(reg::FindRegister(reg::RegSyncStatus)->access, Access::ReadOnly);
  EXPECT_EQ(reg::kSetupSwReset.access, Access::Strobe);
  EXPECT_EQ(reg::kDataSyncUpdField.access, Access::Strobe);
  EXPECT_EQ(reg::FindRegister(0x05), nullptr);
  EXPECT_EQ(reg::RegisterName(0x0E), "RegCal");
  EXPECT_FALSE(reg::RegisterName(0x1C));
}

TEST(RegisterTable, DescribesFieldsWholeOrOnlyThoseSet) {
  struct Case {
    int address;
    std::uint8_t value;
    bool all;
    const char* text;
  };
  // With all false, fields that are zero are left out: 0xC1 in RegDataSync has bits 7, 6 and 0 set
  // and yields three entries, and 0x00 yields an empty text. With all true every field appears.
  // QUAD=10 shows binary digits, since 0x30 is the external bit 0x20 plus quadrant 2 in bits 4 and
  // 3. An address outside the table gives an empty text.
  const Case cases[] = {
      {reg::RegSetup, 0x20, false, "SWRESET=1"},
      {reg::RegSetup, 0x20, true, "SPI=4-Wire ORDER=MSB-1st SWRESET=1 SLEEP=0 PWRDWN=0 EXTREF=0"},
      {reg::RegSetup, 0x00, false, ""},
      {reg::RegCal, 0x23, true, "CALVALID=valid CALSTAT=Factory-CAL CALCLK=3"},
      {reg::RegCal, 0x80, false, "CALVALID=invalid"},
      {reg::RegMemCtrl, 0x04, false, "CMD=SMEMRD"},
      {reg::RegMemCtrl, 0x03, true, "CMD=3"},  // not a command the table names
      {reg::RegDataSync, 0xC1, false, "FORMAT=Unsigned MODE=SDR SYNCALRM=1"},
      {reg::RegSyncCtrl, 0x30, true, "SYNCEXT=1 QUAD=10"},
      {0x05, 0xFF, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reg::DescribeFields(c.address, c.value, c.all), c.text)
        << HexAddress(c.address) << " " << HexByte(c.value);
  }
}

}  // namespace
}  // namespace qv
