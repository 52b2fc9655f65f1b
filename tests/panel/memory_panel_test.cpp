/*
 * Drives the memory panel through its real widgets and checks both the register transactions sent
 * and the text left in its boxes. Four check boxes, of which at most one is checked, choose the
 * operation; the button then turns the address and data texts into a fixed sequence of writes and
 * reads. Most tests use the recording port, where a read's answer has to be queued before the
 * click, while the last one opens the simulated chip to see a value stored and read back.
 */
#include <QTest>
#include <random>

#include "device/register_map.h"
#include "panel_fixture.h"

namespace qv {
namespace {

using test::PanelTest;
using test::R;
using test::W;

// The random click test picks from this list with `% 4`, so a change in its length must be made
// there too.
std::vector<QCheckBox*> Boxes(panel::MemoryPanel& p) {
  return {p.chkReadSMEM, p.chkWriteSMEM, p.chkReadFMEM, p.chkUnCal};
}

int CheckedCount(panel::MemoryPanel& p) {
  int n = 0;
  for (auto* box : Boxes(p)) n += box->isChecked();
  return n;
}

TEST_F(PanelTest, MemoryCheckBoxesStayExclusiveUnderAnyClickOrder) {
  auto& p = *window->memory;
  // The fixed seed gives the same click order on every run, so a reported click number can be
  // reproduced.
  std::mt19937 random(4183);
  QCheckBox* last_checked = nullptr;
  for (int click = 0; click < 200; ++click) {
    auto* box = Boxes(p)[random() % 4];
    const bool was_checked = box->isChecked();
    // A check box reacts only on its mark and caption, so the click goes near the left edge, not
    // at the centre of a possibly wider widget.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    ASSERT_LE(CheckedCount(p), 1) << "after click " << click;
    if (was_checked) {
      EXPECT_EQ(CheckedCount(p), 0) << "unchecking the checked box leaves none";
    } else {
      EXPECT_TRUE(box->isChecked());
      last_checked = box;
    }
  }
  EXPECT_NE(last_checked, nullptr);
  EXPECT_TRUE(port.Ops().empty()) << "check boxes send nothing";
}

TEST_F(PanelTest, ClearingABoxRunsItsHandlerNestedWithoutCascading) {
  auto& p = *window->memory;
  p.chkReadSMEM->setChecked(true);
  // Each programmatic change runs that box's handler inside the outer one.
  std::vector<QString> runs;
  // Slots run in connection order, so each recorder runs after the panel's own handler. Checking
  // MEMWR clears SMEMRD inside that handler, which records SMEMRD before MEMWR's recorder gets its
  // turn.
  for (auto* box : Boxes(p)) {
    QObject::connect(box, &QCheckBox::stateChanged,
                     [&runs, box](int) { runs.push_back(box->text()); });
  }
  p.chkWriteSMEM->setChecked(true);
  // The cleared box's change is handled (and seen) while the MEMWR handler
  // is still running, so it finishes first; the boxes already clear send no
  // change at all.
  EXPECT_EQ(runs, (std::vector<QString>{"Set SMEMRD", "Set MEMWR"}));
  EXPECT_TRUE(p.chkWriteSMEM->isChecked());
  EXPECT_FALSE(p.chkReadSMEM->isChecked());
  EXPECT_EQ(CheckedCount(p), 1);
}

struct OpCase {
  const char* name;
  QCheckBox* panel::MemoryPanel::*box;  // nullptr: none checked
  const char* addr;
  const char* data;
  std::vector<test::Txn> expected;
  const char* shown;  // data box afterwards
  // Byte the chip answers with; -1 queues none, since 0 is a real answer.
  int read = -1;
};

// GoogleTest finds this by the type's namespace and prints the case name in place of raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) {
  *os << c.name;
}

class MemoryOps : public PanelTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(MemoryOps, SetGetMemoryTakesTheFirstCaseThatApplies) {
  const auto& c = GetParam();
  auto& p = *window->memory;
  if (c.box) (p.*c.box)->setChecked(true);
  p.txtMemAddr->setText(c.addr);
  p.txtMemData->setText(c.data);
  if (c.read >= 0) port.QueueByte(static_cast<std::uint8_t>(c.read));
  p.cmdRWMem->click();
  EXPECT_EQ(Sent(), c.expected);
  EXPECT_EQ(p.txtMemData->text(), c.shown);
  EXPECT_EQ(p.txtMemAddr->text(), c.addr);
}

using P = panel::MemoryPanel;
// "junk" passes where no box or UnCal is checked, as those cases never need the numbers. For
// MEMWR, address 300 is sent as 255 and data -5 as 0, yet both boxes keep the typed text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryOps,
    ::testing::Values(
        OpCase{
            "NoneCheckedWritesNoCommand", nullptr, "junk", "junk", {W(reg::RegMemCtrl, 0)}, "junk"},
        OpCase{"UnCalWritesOne", &P::chkUnCal, "junk", "junk", {W(reg::RegMemCtrl, 1)}, "junk"},
        OpCase{"MemWrWritesSaturated",
               &P::chkWriteSMEM,
               "300",
               "-5",
               {W(reg::RegMemData, 0), W(reg::RegMemCtrl, 8), W(reg::RegMemAddr, 255),
                W(reg::RegMemCtrl, 0)},
               "-5"},
        OpCase{"SmemReadShowsDecimal",
               &P::chkReadSMEM,
               "-5",
               "00",
               {W(reg::RegMemAddr, 0), W(reg::RegMemCtrl, 4), R(reg::RegMemData, 5),
                W(reg::RegMemCtrl, 0)},
               "5",
               5},
        OpCase{"ReadOfZeroShowsZero",
               &P::chkReadSMEM,
               "1",
               "77",
               {W(reg::RegMemAddr, 1), W(reg::RegMemCtrl, 4), R(reg::RegMemData, 0),
                W(reg::RegMemCtrl, 0)},
               "0",
               0},
        OpCase{"FmemReadShowsThreeDigitsWhole",
               &P::chkReadFMEM,
               " 12 ",
               "00",
               {W(reg::RegMemAddr, 12), W(reg::RegMemCtrl, 2), R(reg::RegMemData, 231),
                W(reg::RegMemCtrl, 0)},
               "231",
               231}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelTest, MemoryRefusesEmptyOrNonNumericOrOutOfRangeBoxes) {
  auto& p = *window->memory;
  struct Bad {
    QCheckBox* P::*box;
    const char* addr;
    const char* data;
    const char* named;
  };
  // 40000 and -32769 fall outside -32768..32767 and are refused, unlike 300 or -5, which are
  // clamped to a byte.
  for (const auto& c :
       {Bad{&P::chkWriteSMEM, "1", "", "Data"}, Bad{&P::chkWriteSMEM, "1", "x", "Data"},
        Bad{&P::chkWriteSMEM, "40000", "1", "Addr"}, Bad{&P::chkReadSMEM, "", "1", "Addr"},
        Bad{&P::chkReadFMEM, "1.5", "1", "Addr"}, Bad{&P::chkReadSMEM, "-32769", "1", "Addr"}}) {
    messages.clear();
    (p.*c.box)->setChecked(true);
    p.txtMemAddr->setText(c.addr);
    p.txtMemData->setText(c.data);
    p.cmdRWMem->click();
    ASSERT_EQ(messages.size(), 1) << c.addr << "/" << c.data;
    EXPECT_TRUE(messages[0].contains("box " + QString(c.named))) << messages[0].toStdString();
    EXPECT_EQ(p.txtMemData->text(), c.data);
  }
  EXPECT_TRUE(port.Ops().empty());
}

// A plain maximum length would also cut text set by code, and a three-digit read such as 231 would
// lose a digit.
TEST_F(PanelTest, MemoryBoxesLimitTypingOnly) {
  auto& p = *window->memory;
  p.txtMemData->clear();
  QTest::keyClicks(p.txtMemData, "1234");
  EXPECT_EQ(p.txtMemData->text(), "12");
  p.txtMemAddr->clear();
  QTest::keyClicks(p.txtMemAddr, "123456");
  EXPECT_EQ(p.txtMemAddr->text(), "1234");
  p.txtMemData->setText("255");
  EXPECT_EQ(p.txtMemData->text(), "255");
}

TEST_F(PanelTest, MemWrThenSmemReadRoundTripOnTheSimulatedChip) {
  Open(Board::Simulated);
  auto& p = *window->memory;
  p.chkWriteSMEM->setChecked(true);
  p.txtMemAddr->setText("42");
  p.txtMemData->setText("77");
  p.cmdRWMem->click();
  p.chkReadSMEM->setChecked(true);
  // Overwrites the typed 77, so that finding it again proves the read supplied it.
  p.txtMemData->setText("00");
  p.cmdRWMem->click();
  EXPECT_EQ(p.txtMemData->text(), "77");
  // Looks into the chip itself, since a write and a read that both used the same wrong location
  // would still agree.
  EXPECT_EQ(Chip().Smem(42), 77);
}

}  // namespace
}  // namespace qv
