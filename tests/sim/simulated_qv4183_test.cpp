// The simulated chip driven through the real link routines.

#include "sim/simulated_qv4183.h"

#include <gtest/gtest.h>

#include "backends/simulated_ports.h"
#include "device/calibration_action.h"
#include "device/memory_access.h"
#include "device/register_io.h"
#include "device/register_map.h"
#include "device/sync_action.h"
#include "link/bit_text.h"
#include "link/lpt_lines.h"
#include "link/port_io.h"
#include "link/spi.h"
#include "sim/calibration_tables.h"

namespace qv {
namespace {

constexpr std::int16_t kBoard = 0x378;
constexpr std::int16_t kEmpty = 0x278;

class SimChip : public ::testing::Test {
 protected:
  void SetUp() override { SetPortBackend(&board_); }
  void TearDown() override { SetPortBackend(nullptr); }

  void Write(std::int16_t reg, std::int16_t value) { WriteRegister(kBoard, reg, value, 0); }
  int Read(std::int16_t reg) { return ReadByte(kBoard, reg, 0); }

  sim::SimulatedPorts board_;
};

TEST_F(SimChip, PlainRegistersReadBackWhatWasWritten) {
  for (std::int16_t a : {0x01, 0x03, 0x0A, 0x12, 0x1F}) {
    for (std::int16_t v : {0x00, 0x01, 0x5A, 0xA5, 0x80, 0xFF}) {
      Write(a, v);
      EXPECT_EQ(Read(a), v) << "register " << a;
    }
  }
}

TEST_F(SimChip, MultiByteTransfersWalkConsecutiveAddresses) {
  SPIWriteBuffer out{0x11, 0x22, 0x33, 0};
  SPIWrite(kBoard, 3, 0x04, out, 0);
  SPIReadBuffer in{};
  SPIRead(kBoard, 3, 0x04, in, 0);
  EXPECT_EQ(in[0], Int2Bin(0x11, 8));
  EXPECT_EQ(in[1], Int2Bin(0x22, 8));
  EXPECT_EQ(in[2], Int2Bin(0x33, 8));
}

TEST_F(SimChip, MemWriteThenSMEMReadIncludingSaturatedValues) {
  struct Case {
    std::int16_t location, value;
    int stored_at, stored;
  };
  for (const auto& c : {Case{1, 42, 1, 42}, Case{132, 200, 132, 200}, Case{7, 300, 7, 255},
                        Case{8, -5, 8, 0}, Case{300, 9, 255, 9}, Case{-5, 10, 0, 10}}) {
    MemWrite(kBoard, c.location, c.value, 0);
    EXPECT_EQ(board_.Chip().Smem(c.stored_at), c.stored);
    EXPECT_EQ(SMEMRead(kBoard, c.location, 0), c.stored) << c.location;
  }
}

TEST_F(SimChip, FMEMReadGivesTheFactoryTable) {
  for (std::int16_t location : {0, 1, 77, 132, 255}) {
    EXPECT_EQ(FMEMRead(kBoard, location, 0),
              sim::FactoryTable()[static_cast<std::size_t>(location)]);
  }
}

TEST_F(SimChip, CalibrationCommandsLeaveTheirStatus) {
  struct Expect {
    std::optional<int> calstat;
    bool valid;
  };
  auto status = [&] {
    const auto s = GetCalStatus(kBoard, 0);
    return Expect{s.calstat, s.valid};
  };
  EXPECT_EQ(status().calstat, reg::kCalStatFactory) << "power-on";
  EXPECT_TRUE(status().valid);

  SelfCalibrate(kBoard, 0);
  EXPECT_EQ(status().calstat, reg::kCalStatSelf);
  EXPECT_TRUE(status().valid);
  EXPECT_EQ(SMEMRead(kBoard, 5, 0), sim::SelfCalTable()[5]);

  Write(reg::RegMemCtrl, reg::kMemUnCal);
  EXPECT_EQ(status().calstat, reg::kCalStatUnCal);
  EXPECT_FALSE(status().valid);

  MemWrite(kBoard, 3, 99, 0);
  EXPECT_EQ(status().calstat, reg::kCalStatUser);
  EXPECT_TRUE(status().valid);

  TransferFmemToSmem(kBoard, 0);
  EXPECT_EQ(status().calstat, reg::kCalStatFactory);
  EXPECT_EQ(SMEMRead(kBoard, 3, 0), sim::FactoryTable()[3]);
}

TEST_F(SimChip, CalClkAndStoredBitsOfRegCal) {
  SetCalClk(kBoard, 5, 0);
  EXPECT_EQ(GetCalClk(kBoard, 0), 5);
  Write(reg::RegCal, 0xFF);  // bits 7 and 5..4 are the chip's own
  EXPECT_EQ(Read(reg::RegCal), 0x4F | (reg::kCalStatFactory << 4));
}

TEST_F(SimChip, SyncUpdLatchesTheQuadrantAndSetsTheAlarmInExternalMode) {
  SetQuadrant(kBoard, false, 2, 0);
  EXPECT_EQ(GetQuadrant(kBoard, 0), 2);
  EXPECT_EQ(GetSyncAlarm(kBoard, 0), '0');

  Write(reg::RegSyncCtrl, reg::kSyncExternal | reg::kSyncQuadField.Place(3));
  EXPECT_EQ(GetQuadrant(kBoard, 0), 2) << "nothing moves before the strobe";
  SendSyncUpd(kBoard, 0);
  EXPECT_EQ(GetQuadrant(kBoard, 0), 3);
  EXPECT_EQ(GetSyncAlarm(kBoard, 0), '1');

  Write(reg::RegDataSync, 0x01);  // SYNCALRM is read-only
  EXPECT_EQ(GetSyncAlarm(kBoard, 0), '1');
  Write(reg::RegSyncCtrl, 0);
  SendSyncUpd(kBoard, 0);
  EXPECT_EQ(GetSyncAlarm(kBoard, 0), '0');

  Write(reg::RegSyncStatus, 0xFF);  // read-only
  EXPECT_EQ(Read(reg::RegSyncStatus), 0);
}

TEST_F(SimChip, SoftwareResetRestoresRegistersAndKeepsTheMemories) {
  Write(0x05, 0x77);
  Write(reg::RegSetup, 0xC0);
  MemWrite(kBoard, 10, 123, 0);
  Write(reg::RegSetup, reg::kSetupSoftReset);
  EXPECT_EQ(Read(reg::RegSetup), 0);
  EXPECT_EQ(Read(0x05), 0);
  EXPECT_EQ(SMEMRead(kBoard, 10, 0), 123);
  EXPECT_EQ(FMEMRead(kBoard, 10, 0), sim::FactoryTable()[10]);
}

TEST_F(SimChip, ReadsOnTheEmptyPortGiveFF) {
  Write(0x03, 0x12);
  EXPECT_EQ(ReadRegister(kEmpty, 0x03, 0), "11111111");
  WriteRegister(kEmpty, 0x03, 0x34, 0);  // nothing attached: the chip never sees it
  EXPECT_EQ(Read(0x03), 0x12);
}

TEST_F(SimChip, ATransactionCutShortBySelectIsDropped) {
  Write(0x07, 0x0F);
  // The instruction for a write to 0x07, then four data bits, then deselect.
  Out32(lpt::ControlPort(kBoard), lpt::kSelectData0);
  SPIShiftOut(kBoard, "00000111", 0);
  for (int bit = 0; bit < 4; ++bit) {
    Out32(lpt::ControlPort(kBoard), 8);
    Out32(lpt::ControlPort(kBoard), 9);
  }
  Out32(lpt::ControlPort(kBoard), lpt::kIdle);
  EXPECT_EQ(Read(0x07), 0x0F);
  // and the next transaction starts cleanly
  Write(0x07, 0x30);
  EXPECT_EQ(Read(0x07), 0x30);
}

TEST_F(SimChip, NothingHappensWithoutSelect) {
  Write(0x09, 0x44);
  for (int i = 0; i < 40; ++i) {
    Out32(lpt::ControlPort(kBoard), i % 2 ? 1 : 0);  // clock and data wiggle, select off
  }
  Out32(lpt::ControlPort(kBoard), lpt::kIdle);
  EXPECT_EQ(Read(0x09), 0x44);
}

}  // namespace
}  // namespace qv
