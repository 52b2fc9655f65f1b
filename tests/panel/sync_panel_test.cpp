/*
 * Checks the synchronisation controls by the exact register traffic each button causes. Most tests
 * run on the recording port: they queue the bytes the chip would answer, click, and compare Sent()
 * with the full ordered list of reads and writes. Setting the quadrant writes RegSyncCtrl whole
 * and then strobes RegDataSync, while setting the mode reads each register and changes a single
 * bit in it. One test closes the loop on the simulated chip, and the last one checks the fonts.
 */
#include "device/register_map.h"
#include "panel_fixture.h"

namespace qv {
namespace {

using test::PanelTest;
using test::R;
using test::W;

TEST_F(PanelTest, SyncUpdAddsTwoArithmeticallyThenRestores) {
  auto& p = *window->sync;
  // The pairs separate adding from setting a bit: 0x06 + 2 is 0x08, while 0x06 | 2 would stay
  // 0x06. 0xFE + 2 does not fit in a byte and is held at 0xFF instead of wrapping to 0.
  for (const auto& [read, first] :
       std::vector<std::pair<int, int>>{{0x00, 0x02}, {0x06, 0x08}, {0xFE, 0xFF}, {0xFF, 0xFF}}) {
    // Drops the previous round's traffic, so Sent() holds this click's alone.
    port.Clear();
    port.QueueByte(static_cast<std::uint8_t>(read));
    p.cmdSyncUpd->click();
    // The last write puts back the value that was read, not the sum less two, which would be wrong
    // after the sum was held at 0xFF.
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{R(reg::RegDataSync, read), W(reg::RegDataSync, first),
                                              W(reg::RegDataSync, read)}))
        << read;
  }
}

TEST_F(PanelTest, SyncAlarmShowsCharacterEight) {
  auto& p = *window->sync;
  // The eighth character of the byte written in binary is its lowest bit: 0x01 is 00000001 and
  // shows 1, 0xFE is 11111110 and shows 0.
  for (const auto& [read, shown] :
       std::vector<std::pair<int, const char*>>{{0x01, "1"}, {0xFE, "0"}}) {
    port.Clear();
    port.QueueByte(static_cast<std::uint8_t>(read));
    p.cmdSyncAlrmStat->click();
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{R(reg::RegDataSync, read)}));
    EXPECT_EQ(p.txtSyncAlarm->text(), shown);
  }
}

struct QuadSetCase {
  const char* name;
  Qt::CheckState external;
  int quadrant;  // -1: none selected
  // Eight times the quadrant, plus 32 when external is on: quadrant 2 with external gives 16 + 32
  // = 48.
  int written;
};

void PrintTo(const QuadSetCase& c, std::ostream* os) {
  *os << c.name;
}

class QuadrantSet : public PanelTest, public ::testing::WithParamInterface<QuadSetCase> {};

// RegSyncCtrl is not read first, so whatever its other bits held is replaced by this value.
TEST_P(QuadrantSet, WritesSyncCtrlWholeThenStrobes) {
  const auto& c = GetParam();
  auto& p = *window->sync;
  p.chkSyncExt->setCheckState(c.external);
  // With -1 no option is touched, and the click then writes quadrant 0.
  if (c.quadrant >= 0) p.QuadrantOption(c.quadrant)->setChecked(true);
  port.QueueByte(0);  // the strobe's read of RegDataSync
  p.cmdSyncSetQuad->click();
  // The order matters here: the new control value is in place before the strobe raises and lowers
  // RegDataSync.
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegSyncCtrl, c.written), R(reg::RegDataSync, 0),
                                            W(reg::RegDataSync, 2), W(reg::RegDataSync, 0)}));
}

// A greyed external box counts as off here, unlike in the mode button's cases, where it leaves the
// bit alone.
INSTANTIATE_TEST_SUITE_P(Cases, QuadrantSet,
                         ::testing::Values(QuadSetCase{"Initial", Qt::Unchecked, -1, 0},
                                           QuadSetCase{"External10", Qt::Checked, 2, 48},
                                           QuadSetCase{"Quad01", Qt::Unchecked, 1, 8},
                                           QuadSetCase{"Quad11", Qt::Unchecked, 3, 24},
                                           QuadSetCase{"GrayedExternalIsOff", Qt::PartiallyChecked,
                                                       0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelTest, QuadrantGetSelectsTheMatchingOptionThenSetWritesItsValue) {
  auto& p = *window->sync;
  for (auto* option :
       {p.optSyncSetQuad00, p.optSyncSetQuad01, p.optSyncSetQuad10, p.optSyncSetQuad11}) {
    EXPECT_FALSE(option->isChecked()) << "none selected at start";
  }
  // Only the two lowest bits choose the option: 0xFD ends in 01 and selects 01. The list ends on
  // 10 again so that the write after the loop has a known value.
  for (const auto& [status, option] :
       std::vector<std::pair<int, QRadioButton*>>{{0x02, p.optSyncSetQuad10},
                                                  {0xFD, p.optSyncSetQuad01},
                                                  {0x03, p.optSyncSetQuad11},
                                                  {0x00, p.optSyncSetQuad00},
                                                  {0x02, p.optSyncSetQuad10}}) {
    port.Clear();
    port.QueueByte(static_cast<std::uint8_t>(status));
    p.cmdSyncReadQuad->click();
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{R(reg::RegSyncStatus, status)}));
    EXPECT_TRUE(option->isChecked()) << option->text().toStdString();
    EXPECT_EQ(p.SelectedQuadrant().has_value(), true);
  }
  port.Clear();
  port.QueueByte(0);
  p.cmdSyncSetQuad->click();
  // Quadrant 2 is written as 2 * 8 = 16, so the bits sit higher in RegSyncCtrl than in the status
  // just read. The strobe that follows is not compared.
  EXPECT_EQ(Sent().front(), W(reg::RegSyncCtrl, 16));
}

struct ModeCase {
  const char* name;
  Qt::CheckState manual, external;
  // What the two registers answer when read, before any change.
  int datasync, syncctrl;
  std::vector<test::Txn> expected;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class SyncMode : public PanelTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SyncMode, ReadModifyWriteOfManualAndExternalBits) {
  const auto& c = GetParam();
  auto& p = *window->sync;
  p.chkSyncMan->setCheckState(c.manual);
  p.chkSyncExt->setCheckState(c.external);
  // Queued in the order the button reads: RegDataSync is read, and written if needed, before
  // RegSyncCtrl is read.
  port.QueueByte(static_cast<std::uint8_t>(c.datasync));
  port.QueueByte(static_cast<std::uint8_t>(c.syncctrl));
  p.cmdSyncSetMode->click();
  EXPECT_EQ(Sent(), c.expected);
}

// Manual is bit 0x04 of RegDataSync and external is bit 0x20 of RegSyncCtrl. Turning them on makes
// 0x02 into 0x06 and 0x18 into 0x38, and turning them off makes 0xFF into 0xFB and 0xDF. A
// register whose value would not change is not written, and a greyed box keeps its bit as read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncMode,
    ::testing::Values(
        ModeCase{"BothOffZero",
                 Qt::Unchecked,
                 Qt::Unchecked,
                 0,
                 0,
                 {R(reg::RegDataSync, 0), R(reg::RegSyncCtrl, 0)}},
        ModeCase{"ManualOn",
                 Qt::Checked,
                 Qt::Unchecked,
                 0x02,
                 0,
                 {R(reg::RegDataSync, 0x02), W(reg::RegDataSync, 0x06), R(reg::RegSyncCtrl, 0)}},
        ModeCase{"ExternalOnKeepsQuadrant",
                 Qt::Unchecked,
                 Qt::Checked,
                 0,
                 0x18,
                 {R(reg::RegDataSync, 0), R(reg::RegSyncCtrl, 0x18), W(reg::RegSyncCtrl, 0x38)}},
        ModeCase{"BothOffClears",
                 Qt::Unchecked,
                 Qt::Unchecked,
                 0xFF,
                 0xFF,
                 {R(reg::RegDataSync, 0xFF), W(reg::RegDataSync, 0xFB), R(reg::RegSyncCtrl, 0xFF),
                  W(reg::RegSyncCtrl, 0xDF)}},
        ModeCase{"GrayedKeepsBoth",
                 Qt::PartiallyChecked,
                 Qt::PartiallyChecked,
                 0x04,
                 0x00,
                 {R(reg::RegDataSync, 0x04), R(reg::RegSyncCtrl, 0x00)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelTest, QuadrantSetThenGetOnTheSimulatedChip) {
  Open(Board::Simulated);
  auto& p = *window->sync;
  p.optSyncSetQuad10->setChecked(true);
  p.cmdSyncSetQuad->click();
  // Moves the selection away first, otherwise the check below would pass even if the read did
  // nothing.
  p.optSyncSetQuad00->setChecked(true);
  p.cmdSyncReadQuad->click();
  EXPECT_TRUE(p.optSyncSetQuad10->isChecked());
}

TEST_F(PanelTest, QuadrantOptionsUseTheirOwnFaceAndSize) {
  const QFont quadrant = window->sync->optSyncSetQuad00->font();
  const QFont caption = window->sync->chkSyncMan->font();
  EXPECT_DOUBLE_EQ(quadrant.pointSizeF(), 9.75);
  // QFont gives back the family that was asked for, while QFontInfo gives the one the system
  // found.
  EXPECT_EQ(QFontInfo(quadrant).family(), "Tahoma")
      << "the scalable face from fonts-wine is installed";
  // What is drawn, not what is asked: the quadrant captions come out larger.
  const QFontMetricsF big(quadrant), small(caption);
  EXPECT_GT(big.height(), small.height() + 1.5);
  EXPECT_GT(big.horizontalAdvance("00"), small.horizontalAdvance("00") * 1.15);
}

}  // namespace
}  // namespace qv
