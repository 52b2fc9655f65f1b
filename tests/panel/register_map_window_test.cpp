/*
 * Drives the Register Map window through its own buttons, editors and filter, and checks the
 * transactions that reach the port and what the table shows. The tests run either on a recording
 * port, whose answers are queued beforehand, or on a simulated chip, whose registers can be
 * inspected and changed directly. Many start from ReadAllAs(), which makes the register values
 * known and then clears the port, so that Sent() holds only what the test itself caused. Dialogs
 * are replaced by the fixture: answers are set before the click, and questions and messages are
 * collected for checking afterwards.
 */
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>
#include <fstream>

#include "device/register_map.h"
#include "panel_fixture.h"
#include "support/output_dir.h"
#include "support/temp_files.h"

namespace qv {
namespace {

using test::R;
using test::Txn;
using test::W;

class RegisterMapTest : public test::PanelTest {
 protected:
  // Opens the window through the main window's menu on first use and returns the same one
  // afterwards. The tests that call Open() do so before they ask for the map.
  panel::RegisterMapWindow& Map() {
    if (!window->registerMapWindow) window->mnuRegisterMap->trigger();
    return *window->registerMapWindow;
  }
  // On the recording backend every register Read All reads gives `byte`.
  void ReadAllAs(std::uint8_t byte) {
    // One byte for each of the 31 reads: Read All leaves out one of the 32 registers, RegMemCtrl.
    // A byte too many would stay queued and answer a later read.
    for (int a = 0; a < reg::kRegisterCount - 1; ++a) port.QueueByte(byte);
    Map().cmdReadAll->click();
    port.Clear();
  }
};

TEST_F(RegisterMapTest, OpensBesideThePanelSendsNothingAndKnowsNothingYet) {
  window->show();
  QApplication::processEvents();
  // Taken after the events are processed, so that the main window has settled and a later change
  // could only come from opening the map.
  const QRect before = window->geometry();
  auto& map = Map();
  QApplication::processEvents();
  EXPECT_TRUE(map.isVisible());
  EXPECT_TRUE(map.isWindow());
  EXPECT_FALSE(map.isModal());
  EXPECT_EQ(window->geometry(), before);
  EXPECT_EQ(window->mnuRegisterMap->text(), "&Register Map...");
  EXPECT_TRUE(port.Ops().empty());
  EXPECT_EQ(map.table->rowCount(), 32);
  EXPECT_EQ(map.table->item(0x0E, panel::RegisterMapWindow::kName)->text(), "RegCal");
  // An address without a name still has its row, so row number and address are the same
  // throughout.
  EXPECT_EQ(map.table->item(0x05, panel::RegisterMapWindow::kName)->text(), "");
  EXPECT_EQ(map.table->item(0x0E, panel::RegisterMapWindow::kValue)->text(), "??")
      << "unknown, not 00";
}

TEST_F(RegisterMapTest, ReadAllReadsEveryAddressButRegMemCtrlAscendingAndShowsTheFields) {
  Open(Board::Simulated);
  auto& map = Map();
  map.cmdReadAll->click();
  for (int a = 0; a < reg::kRegisterCount; ++a)
    EXPECT_EQ(map.Known(a).has_value(), a != reg::RegMemCtrl) << a;
  EXPECT_EQ(*map.Known(0x0E), 0x20) << "the simulated chip starts Factory-CAL, valid";
  EXPECT_EQ(map.table->item(0x0E, panel::RegisterMapWindow::kFields)->text(),
            "CALVALID=valid CALSTAT=Factory-CAL CALCLK=0");
  EXPECT_EQ(map.table->item(reg::RegMemCtrl, panel::RegisterMapWindow::kValue)->text(), "??");
  EXPECT_TRUE(map.table->item(reg::RegMemCtrl, panel::RegisterMapWindow::kFields)
                  ->text()
                  .startsWith("write-only"));
  const auto& log = window->spiLog;
  ASSERT_EQ(log.rowCount(), 32);
  // Row 0 is not one of the reads; the 31 reads of Read All fill rows 1 to 31.
  for (int row = 1; row < 32; ++row) {
    EXPECT_EQ(log.Text(row, panel::SpiLogModel::kDirection), "R");
    EXPECT_EQ(log.Text(row, panel::SpiLogModel::kAction), "Read All");
  }
  // Up to 0x0E an address is logged in the row one above its number. With 0x0F left out, the later
  // ones fall on their own number: 0x10 in row 16, 0x1F in row 31.
  EXPECT_EQ(log.Text(31, panel::SpiLogModel::kRegister), "0x1F");

  // Read reads it when it is selected alone.
  map.Select(reg::RegMemCtrl);
  map.cmdRead->click();
  EXPECT_TRUE(map.Known(reg::RegMemCtrl));
  EXPECT_EQ(log.Text(32, panel::SpiLogModel::kRegister), "0x0F RegMemCtrl");
}

TEST_F(RegisterMapTest, ReadAllSendsThirtyOneReadsInOrderLeavingOutRegMemCtrl) {
  ReadAllAs(0x00);
  std::vector<Txn> expected;
  for (int a = 0; a < reg::kRegisterCount; ++a) {
    if (a == reg::RegMemCtrl) continue;
    // Each register answers with its own address, so a read out of order or left out would pair an
    // address with the wrong byte and fail the comparison.
    port.QueueByte(static_cast<std::uint8_t>(a));
    expected.push_back(R(a, a));
  }
  Map().cmdReadAll->click();
  EXPECT_EQ(Sent(), expected);
}

TEST_F(RegisterMapTest, AFieldEditWritesOnceInImmediateModeAndNotOnDemand) {
  ReadAllAs(0x00);
  auto& map = Map();
  map.Select(reg::RegSetup);
  map.EditValue(reg::kSetupSleep);
  EXPECT_TRUE(port.Ops().empty()) << "on demand: nothing until Write";
  EXPECT_TRUE(map.Modified(reg::RegSetup));
  map.cmdWrite->click();
  EXPECT_EQ(Sent(), (std::vector<Txn>{W(0x00, 0x10)}));
  EXPECT_FALSE(map.Modified(reg::RegSetup));

  port.Clear();
  // Entry 0, on demand, was in force until here; entry 1 writes each edit at once.
  map.writeMode->setCurrentIndex(1);
  ASSERT_EQ(map.Mode(), panel::RegisterMapWindow::WriteMode::Immediately);
  // A field editor of the detail pane, as a click would use it.
  map.Select(reg::RegDataSync);
  auto* sdr_row = map.fieldEditors[1];
  // The row widget carries its editor in a dynamic property. The cast gives null if that editor is
  // not a combo box, which the assertion below catches before it is used.
  auto* sdr = qobject_cast<QComboBox*>(sdr_row->property("editor").value<QObject*>());
  ASSERT_NE(sdr, nullptr);
  sdr->setCurrentIndex(1);
  // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
  // user, so the test emits it. Exactly one write may follow from the two steps together.
  emit sdr->activated(1);
  EXPECT_EQ(Sent(), (std::vector<Txn>{W(0x02, 0x40)}));
  // The first 22 characters end just after the first letter of the MODE value: 15 for the format,
  // a space, 5 for "MODE=" and the S.
  EXPECT_EQ(map.table->item(0x02, panel::RegisterMapWindow::kFields)->text().left(22),
            "FORMAT=2's-Comp MODE=S");
}

TEST_F(RegisterMapTest, WriteModifiedWritesOnlyTheEditedRegistersAscending) {
  ReadAllAs(0x00);
  auto& map = Map();
  // Edited in the order 0x1F, 0x03, 0x0E, so the ascending writes expected below cannot simply
  // follow the order of the edits.
  for (const auto& [address, value] :
       std::vector<std::pair<int, int>>{{0x1F, 0xA5}, {0x03, 0x11}, {0x0E, 0x05}}) {
    map.Select(address);
    map.EditValue(static_cast<std::uint8_t>(value));
  }
  map.Select(0x07);
  map.EditValue(0x00);  // the value it already holds: not a modification
  map.cmdWriteModified->click();
  EXPECT_EQ(Sent(), (std::vector<Txn>{W(0x03, 0x11), W(0x0E, 0x05), W(0x1F, 0xA5)}));
  port.Clear();
  map.cmdWriteModified->click();
  EXPECT_TRUE(port.Ops().empty()) << "written registers are no longer modified";
}

// Runs in immediate mode, where an ordinary edit is sent at once, to show the exceptions:
// RegMemCtrl needs Write and a confirmation, RegSyncStatus takes no edit, and RegSetup is sent
// without its reset bit.
TEST_F(RegisterMapTest, GuardedRegistersAreNeverWrittenUnasked) {
  ReadAllAs(0x00);
  auto& map = Map();
  map.writeMode->setCurrentIndex(1);  // immediately
  map.Select(reg::RegMemCtrl);
  map.EditValue(reg::kMemSelfCal);
  EXPECT_TRUE(port.Ops().empty()) << "a command is not written by an edit";
  map.cmdWriteModified->click();
  EXPECT_TRUE(port.Ops().empty()) << "nor by Write Modified";

  confirm_answer = false;
  map.cmdWrite->click();
  ASSERT_EQ(confirmations.size(), 1);
  EXPECT_TRUE(confirmations[0].contains("SELF-CAL")) << confirmations[0].toStdString();
  EXPECT_TRUE(port.Ops().empty()) << "declined";
  confirm_answer = true;
  // The declined question left the edit in place, so the same value goes out now without being
  // entered again.
  map.cmdWrite->click();
  EXPECT_EQ(Sent(), (std::vector<Txn>{W(0x0F, 0x40)}));

  port.Clear();
  map.Select(reg::RegSyncStatus);
  map.EditValue(0x03);
  EXPECT_FALSE(map.Edited(reg::RegSyncStatus)) << "read-only";
  map.cmdWrite->click();
  EXPECT_TRUE(port.Ops().empty());
  // Must end the test when the list is empty, since back() needs an element.
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.back().contains("read-only"));

  map.Select(reg::RegSetup);
  // 0x21 is the reset bit 0x20 together with 0x01. Only 0x01 is sent, and without a click on
  // Write, as the mode is still immediate.
  map.EditValue(0x21);
  EXPECT_EQ(Sent(), (std::vector<Txn>{W(0x00, 0x01)})) << "the reset strobe is never written back";
}

TEST_F(RegisterMapTest, ChangedValuesAreHighlightedUntilTheNextRead) {
  Open(Board::Simulated);
  auto& map = Map();
  map.cmdReadAll->click();
  // The main window's write is known to the map: its read finds it.
  window->anyRegister->txtRegisterAddr->setText("1E");
  window->anyRegister->txtRegisterData->setText("5A");
  window->anyRegister->cmdWriteAnyReg->click();
  EXPECT_EQ(map.Known(0x1E), 0x5A);
  // A change the window did not make nor see (the chip's own, another
  // program's) is what a read highlights.
  auto state = Chip().State();
  // Changed in the chip's state directly, without a transaction the window could learn from, so
  // the map still holds the old value when it reads again.
  state.regs[0x1F] = 0x5A;
  Chip().Restore(state);
  map.cmdReadAll->click();
  // 0x1E holds a new value too but is not highlighted: the map already knew 0x5A from the main
  // window's write, so the read brought nothing new.
  for (int a = 0; a < reg::kRegisterCount; ++a) EXPECT_EQ(map.Highlighted(a), a == 0x1F) << a;
  EXPECT_EQ(map.table->item(0x1F, 0)->background().color(), QColor(255, 230, 140));
  map.cmdReadAll->click();
  EXPECT_FALSE(map.Highlighted(0x1F));
}

TEST_F(RegisterMapTest, TheFilterMatchesRegisterAndFieldNames) {
  auto& map = Map();
  // Neither register found has "quad" in its name, so the match comes from their fields. The
  // lower-case "calclk" further down shows that case does not matter.
  map.filter->setText("quad");
  EXPECT_EQ(map.Shown(), (std::vector<int>{reg::RegSyncStatus, reg::RegSyncCtrl}));
  map.filter->setText("RegCal");
  EXPECT_EQ(map.Shown(), (std::vector<int>{reg::RegCal}));
  map.filter->setText("calclk");
  EXPECT_EQ(map.Shown(), (std::vector<int>{reg::RegCal}));
  map.filter->clear();
  EXPECT_EQ(map.Shown().size(), 32u);
}

TEST_F(RegisterMapTest, AutoReadPollsTheShownRegistersAndStopsWhenClosed) {
  auto& map = Map();
  map.filter->setText("Sync");
  map.autoRead->setCurrentIndex(1);
  EXPECT_TRUE(map.pollTimer->isActive());
  EXPECT_EQ(map.pollTimer->interval(), 1000);
  // Starts a pass directly instead of waiting a second for the timer. The pass goes on in later
  // turns of the event loop, hence the loop below, which gives up after 20 turns rather than hang.
  map.PollOnce();
  for (int i = 0; i < 20 && Sent().size() < 3; ++i) QApplication::processEvents();
  // No bytes were queued here, and the recording port then answers 0xFF. The three addresses are
  // the registers whose names contain "Sync".
  EXPECT_EQ(Sent(), (std::vector<Txn>{R(0x02, 0xFF), R(0x15, 0xFF), R(0x16, 0xFF)}));
  EXPECT_EQ(window->spiLog.Text(window->spiLog.rowCount() - 1, panel::SpiLogModel::kAction),
            "Auto Read");
  map.close();
  EXPECT_FALSE(map.pollTimer->isActive());

  // Turning Auto Read off mid-pass drops the rest of the pass.
  map.show();
  map.autoRead->setCurrentIndex(2);
  EXPECT_EQ(map.pollTimer->interval(), 5000);
  port.Clear();
  map.PollOnce();
  map.autoRead->setCurrentIndex(0);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  // The filter still shows three registers, so a whole pass would send three reads. Just the one
  // made before Auto Read was turned off may appear.
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(RegisterMapTest, ConfigurationRoundTripThroughTheWindow) {
  Open(Board::Simulated);
  test::TempDir dir;
  const QString file = QString::fromStdString((dir / "setup.qvregs").string());
  window->setup->optSDR->setChecked(true);
  window->setup->chkDisIntRef->setChecked(true);
  window->setup->cmdSetRegisters->click();
  window->calibration->txtCalClk->setText("6");
  window->calibration->cmdSetCalClk->click();
  auto& map = Map();
  config_answers = {file};
  map.cmdSaveConfig->click();
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  const std::string text = test::ReadFile(file.toStdString());
  EXPECT_NE(text.find("# port: LPT1 0x378, simulated QV4183"), std::string::npos) << text;
  EXPECT_NE(text.find("0x00 0x01  # RegSetup"), std::string::npos) << text;
  EXPECT_NE(text.find("0x02 0x40  # RegDataSync"), std::string::npos) << text;
  // The leading line break ties the search to the start of a line, where an address stands, so the
  // same digits elsewhere in the file do not count.
  EXPECT_EQ(text.find("\n0x0F "), std::string::npos) << "RegMemCtrl is not saved";

  // Resets the chip between saving and loading, so that the values checked below must have been
  // brought back by the load.
  window->cmdSWReset->click();
  config_answers = {file};
  map.cmdLoadConfig->click();
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  EXPECT_TRUE(map.note->text().contains("0 read back differently"))
      << map.note->text().toStdString();
  window->anyRegister->txtRegisterAddr->setText("0");
  // Reads through the main window, so the value comes from the chip and not from what the map
  // remembers of the load.
  window->anyRegister->cmdReadAnyReg->click();
  EXPECT_EQ(window->anyRegister->txtRegisterData->text(), "01");
  // CALCLK is in the low three bits of RegCal; the mask leaves out the calibration status above
  // them.
  EXPECT_EQ(Chip().Peek(reg::RegCal) & 7, 6);

  // Verify against a changed chip lists exactly what changed.
  window->anyRegister->txtRegisterAddr->setText("1D");
  window->anyRegister->txtRegisterData->setText("33");
  window->anyRegister->cmdWriteAnyReg->click();
  config_answers = {file};
  map.cmdVerifyConfig->click();
  ASSERT_EQ(messages.size(), 1);
  // The message is compared whole: the registers that still agree with the file must not be listed
  // beside 0x1D.
  EXPECT_EQ(messages[0], "0x1D: file 0x00, chip 0x33");
}

TEST_F(RegisterMapTest, ABadConfigurationNamesTheLineAndSendsNothing) {
  test::TempDir dir;
  const auto path = dir / "bad.qvregs";
  std::ofstream(path) << "# comment\n0x00 0x01\n\n0x22 0x00\n";
  config_answers = {QString::fromStdString(path.string())};
  Map().cmdLoadConfig->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("line 4")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("outside 0x00..0x1F")) << messages[0].toStdString();
  EXPECT_TRUE(port.Ops().empty());
}

TEST_F(RegisterMapTest, ScreenshotAfterReadAll) {
  Open(Board::Simulated);
  auto& map = Map();
  map.cmdReadAll->click();
  // Selects a register so that the detail pane has its fields to show in the picture.
  map.Select(reg::RegCal);
  QApplication::processEvents();
  const QImage shot = map.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(test::OutputPath("register-map-screenshot.png"))));
}

// A question whose Yes writes: Return takes No, as does Escape.
TEST(GuardedQuestion, ReturnOrEscapeAnswersNo) {
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    const auto box = panel::GuardedQuestion(nullptr, "Register Map", "Write RegMemCtrl?");
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    // Shown rather than executed, so the call returns and the test can send the key itself.
    box->show();
    QTest::keyClick(box.get(), key);
    EXPECT_EQ(box->clickedButton(), box->button(QMessageBox::No)) << key;
  }
}

// With a larger desktop font every address, name, value and bit pattern
// stays whole in its column.
TEST_F(RegisterMapTest, ColumnsFitTheirTextsInALargerFont) {
  const QFont before = QApplication::font();
  for (const int points : {9, 16, 24}) {
    QFont font = before;
    font.setPointSize(points);
    QApplication::setFont(font);
    // Opened after the font is set, so that this window is built with it; a map is fetched anew
    // for each size.
    Open(Board::Simulated);
    auto& map = Map();
    map.cmdReadAll->click();
    const QFontMetrics metrics(map.table->font());
    for (int a = 0; a < reg::kRegisterCount; ++a) {
      for (const int column :
           {panel::RegisterMapWindow::kAddress, panel::RegisterMapWindow::kName,
            panel::RegisterMapWindow::kValue, panel::RegisterMapWindow::kBinary}) {
        const QString text = map.table->item(a, column)->text();
        // Strictly less: a text exactly as wide as its column leaves no room for the cell's
        // margins.
        EXPECT_LT(metrics.horizontalAdvance(text), map.table->columnWidth(column))
            << points << " pt: \"" << text.toStdString() << "\" in column " << column;
      }
    }
  }
  // The font belongs to the whole application and would carry over into later tests. The checks
  // above are all EXPECTs, so a failed one does not skip this line.
  QApplication::setFont(before);
}

}  // namespace
}  // namespace qv
