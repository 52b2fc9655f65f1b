/*
 * Follows what the window tells the user about the board's answers, on a simulated board.
 * Switching to LPT2 gives a port where every bit reads as 1, which the connection check and the
 * status line must both point out. The last test loads a file into SMEM, takes the offer to verify
 * it, then changes the chip and verifies again. The strings shown are collected in told, messages
 * and offered.
 */
#include <fstream>

#include "panel_fixture.h"
#include "support/temp_files.h"

namespace qv {
namespace {

using test::PanelTest;

TEST_F(PanelTest, CheckConnectionSaysWhetherABoardAnswers) {
  Open(Board::Simulated);
  EXPECT_TRUE(window->mnuPortAddr->actions().contains(window->mnuCheckConnection))
      << "one port menu";
  window->mnuCheckConnection->trigger();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].startsWith("LPT1 0x378, simulated QV4183"));
  EXPECT_TRUE(told[0].contains("The board answers")) << told[0].toStdString();
  EXPECT_EQ(Chip().Peek(0x11), 0) << "RegMemData is restored";
  EXPECT_EQ(window->spiLog.Text(window->spiLog.rowCount() - 1, panel::SpiLogModel::kAction),
            "Check Connection");

  // On this port each register reads 0xFF, so the check must report that instead of an answering
  // board.
  window->mnuLPT2->trigger();
  window->mnuCheckConnection->trigger();
  ASSERT_EQ(told.size(), 2);
  EXPECT_TRUE(told[1].contains("Every bit of all 32 registers read as 1")) << told[1].toStdString();
}

TEST_F(PanelTest, TheStatusLineNotesAnActionThatReadOnlyOnes) {
  Open(Board::Simulated);
  // On the simulated chip this register reads 0x00, which must not raise the note; only a read of
  // all ones does.
  window->anyRegister->txtRegisterAddr->setText("1F");
  window->anyRegister->cmdReadAnyReg->click();
  EXPECT_EQ(window->StatusText(), "LPT1 0x378, simulated QV4183") << "0x00 is a real answer";
  window->mnuLPT2->trigger();
  window->anyRegister->cmdReadAnyReg->click();
  EXPECT_EQ(window->anyRegister->txtRegisterData->text(), "FF") << "the action itself is unchanged";
  EXPECT_TRUE(window->StatusText().endsWith(
      "every bit read as 1: is a board answering? See Check Connection"))
      << window->StatusText().toStdString();
  // The note belongs to the latest action, so one that reads nothing removes it.
  window->cmdSWReset->click();
  EXPECT_FALSE(window->StatusText().contains("every bit")) << "a write reads nothing";
}

TEST_F(PanelTest, AfterALoadTheWindowOffersToVerifySmem) {
  Open(Board::Simulated);
  test::TempDir dir;
  const auto path = dir / "cal.txt";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // click opens the file. The padding and CR LF must be accepted.
  std::ofstream(path) << " 11 \r\n 12 \r\n 13 \r\n";
  answers = {QString::fromStdString(path.string())};
  window->smemFile->cmdFILE2SMEM->click();
  ASSERT_EQ(offered, QStringList{"Verify SMEM against the file"});
  // Counted before the offer is taken. With 13 rows present, index 13 is the first row that the
  // verification adds, which is checked below.
  const int rows = window->spiLog.rowCount();
  EXPECT_EQ(rows, 1 + 3 * 4) << "the load sent only its own transactions";
  take_offer();
  EXPECT_EQ(told.size(), 1);
  EXPECT_TRUE(told.back().contains("SMEM 1..3 holds what")) << told.back().toStdString();
  EXPECT_EQ(window->spiLog.Text(rows, panel::SpiLogModel::kAction), "Verify SMEM against the file");

  // The offer can be taken more than once. Location 2 now differs from the file's 12, and the
  // report must name it without listing location 1, which still matches.
  Chip().SetSmem(2, 99);
  take_offer();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.back().contains("location 2: file 12, chip 99"))
      << messages.back().toStdString();
  EXPECT_FALSE(messages.back().contains("location 1:"));
}

}  // namespace
}  // namespace qv
