/*
 * Checks the main window as a whole: what it sends when it opens, the port menu, the reset
 * buttons, layout and fonts, the status line, and what happens when the port cannot be used. The
 * operations sent while opening are kept in startup, apart from port.Ops(), so an empty port.Ops()
 * means nothing has been sent since. Tests that need another board or other options call Open
 * again, which starts a new window. The last test passes each configuration flag through the
 * set-up controls and back.
 */
#include <QMenuBar>
#include <QStatusBar>
#include <filesystem>
#include <fstream>

#include "device/config_action.h"
#include "device/register_map.h"
#include "panel/twips.h"
#include "panel_fixture.h"
#include "session/action_catalogue.h"

namespace qv {
namespace {

using test::HWReset;
using test::PanelTest;
using test::W;

TEST_F(PanelTest, StartupWriteHappensBeforeShowAndIsTheOnlyOne) {
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(test::Transactions(startup), (std::vector<test::Txn>{W(reg::RegSetup, 0)}));
  // The control register of a parallel port lies two above its base, so 0x378 gives 0x37A. The 888
  // below is the same base in decimal.
  EXPECT_EQ(startup.front().port, 0x37A);
  window->show();
  QApplication::processEvents();
  EXPECT_TRUE(port.Ops().empty());
  EXPECT_EQ(window->PortAddr(), 888);
}

TEST_F(PanelTest, MenuSwitchingSendsNothingAndKeepsExactlyOneChecked) {
  EXPECT_EQ(window->mnuPortAddr->title(), "PortAddr");
  // Qt takes a single & as a shortcut mark, so it is doubled to show one, and the entry reads
  // "LPT1 = &H378".
  EXPECT_EQ(window->mnuLPT1->text(), "LPT1 = &&H378");
  EXPECT_EQ(window->mnuLPT2->text(), "LPT2 = &&H278");
  EXPECT_TRUE(window->mnuLPT1->isChecked());
  EXPECT_FALSE(window->mnuLPT2->isChecked());

  struct Step {
    QAction* item;
    std::int16_t base;
  };
  // LPT2 is triggered twice on purpose: choosing the entry that is already checked must not
  // uncheck it. 632 is 0x278.
  for (const auto& step : {Step{window->mnuLPT1, 888}, Step{window->mnuLPT2, 632},
                           Step{window->mnuLPT2, 632}, Step{window->mnuLPT1, 888}}) {
    step.item->trigger();
    EXPECT_EQ(window->PortAddr(), step.base);
    EXPECT_EQ(window->mnuLPT1->isChecked(), step.base == 888);
    EXPECT_EQ(window->mnuLPT2->isChecked(), step.base == 632);
  }
  EXPECT_TRUE(port.Ops().empty());
}

TEST_F(PanelTest, AfterSwitchingToLPT2TheNextTransactionIsTheFirstThere) {
  window->mnuLPT2->trigger();
  window->cmdSWReset->click();
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegSetup, 0x20)}));
  for (const auto& op : port.Ops()) {
    // Only the output operations are compared. They go to the control register at 0x278 + 2.
    if (op.kind == PortOp::Kind::Out) {
      EXPECT_EQ(op.port, 0x27A);
    }
  }
}

TEST_F(PanelTest, ARestartAfterWorkingOnLPT2BeginsOnLPT1) {
  window->mnuLPT2->trigger();
  window->cmdSWReset->click();
  // Opening again stands for a restart, and the port chosen before is not carried over.
  Open(Board::Recording);
  EXPECT_EQ(window->PortAddr(), 888);
  EXPECT_TRUE(window->mnuLPT1->isChecked());
  EXPECT_FALSE(window->mnuLPT2->isChecked());
  EXPECT_EQ(startup.front().port, 0x37A);
}

TEST_F(PanelTest, ResetButtons) {
  // The box is ticked to show that the reset writes 0x20 alone, without the bits the controls
  // stand for, and leaves the box as it was.
  window->setup->chkDACOutOff->setChecked(true);
  window->cmdSWReset->click();
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(reg::RegSetup, 0x20)}));
  EXPECT_TRUE(window->setup->chkDACOutOff->isChecked()) << "controls keep their state";

  port.Clear();
  window->cmdHWReset->click();
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{HWReset()}));
  // On the port, a hardware reset is two writes to the control register, 0 and then 3.
  EXPECT_EQ(test::ControlWrites(port.Ops()), (std::vector<int>{0, 3}));

  EXPECT_FALSE(window->cmdRefresh->isEnabled());
  EXPECT_EQ(window->cmdRefresh->text(), "Refresh Screen");
}

TEST_F(PanelTest, WindowIsFixedAndPlacedInPixelsFromTwips) {
  window->show();
  QApplication::processEvents();
  EXPECT_EQ(window->windowTitle(), "QV4183 SPI");
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(window->Client()->size(), QSize(521, 497));
  // Equal limits are what make the window impossible to resize.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());

  struct Case {
    QWidget* widget;
    QRect rect;
  };
  // Each rectangle is relative to the widget's own parent, not to the window. A twip is 1/1440
  // inch, so 15 of them make a pixel at 96 dpi.
  for (const auto& c : {Case{window->setup->frm4183SetUp, QRect(8, 8, 225, 385)},
                        Case{window->setup->cmdSetRegisters, QRect(8, 352, 209, 25)},
                        Case{window->frmCal, QRect(240, 8, 129, 481)},
                        Case{window->calibration->Frame3, QRect(248, 200, 113, 81)},
                        Case{window->anyRegister->frmRWAnyReg, QRect(112, 392, 121, 97)},
                        Case{window->cmdHWReset, QRect(8, 464, 97, 25)},
                        Case{window->smemFile->cmdFILE2SMEM, QRect(376, 464, 137, 25)},
                        Case{window->sync->optSyncSetQuad11, QRect(56, 48, 41, 17)}}) {
    EXPECT_EQ(c.widget->geometry(), c.rect) << c.widget->metaObject()->className();
  }
  // Frame3 is a sibling of frmCal drawn in front of it.
  const auto children = window->Client()->children();
  // Qt paints later siblings over earlier ones. Frame3 lies wholly within the area of frmCal, so
  // in the other order it would be covered.
  EXPECT_GT(children.indexOf(window->calibration->Frame3), children.indexOf(window->frmCal));
  EXPECT_EQ(window->calibration->Frame3->parentWidget(), window->Client());
}

TEST_F(PanelTest, CourierBoxesGetAMonospacedFace) {
  // QFontInfo tells which face was really found, which may be a substitute for the one asked for,
  // hence the two accepted names.
  const QFontInfo info(window->anyRegister->txtRegisterAddr->font());
  EXPECT_TRUE(info.family().contains("Nimbus Mono") || info.family().contains("Courier"))
      << info.family().toStdString();
  EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
  EXPECT_TRUE(info.bold());
  EXPECT_EQ(info.pointSize(), 12);
}

TEST_F(PanelTest, StatusLineNamesPortAndBackend) {
  Open(Board::Simulated);
  EXPECT_EQ(window->StatusText(), "LPT1 0x378, simulated QV4183");
  window->mnuLPT2->trigger();
  // The simulated chip answers on LPT1 only, so the other port is a PC with nothing connected.
  EXPECT_EQ(window->StatusText(), "LPT2 0x278, simulated PC (nothing attached)");
}

TEST_F(PanelTest, AnUnusablePortIsSaidOnceAndSendsNothing) {
  SessionOptions options;
  // A device path that does not exist makes opening the port fail.
  options.backend_values = {{"device", "/nonexistent/parport7"}};
  Open(Board::Real, options);
  EXPECT_TRUE(port.Ops().empty());
  // Even the start-up write is held back when there is no port to send it to.
  EXPECT_TRUE(startup.empty());
  ASSERT_EQ(offers.size(), 1);
  EXPECT_TRUE(offers[0].contains("/nonexistent/parport7"));
  EXPECT_TRUE(offers[0].contains("0x378"));
  EXPECT_TRUE(window->StatusText().contains("not available")) << window->StatusText().toStdString();

  // The 7 is a marker: a read that went through would have replaced it.
  window->anyRegister->txtRegisterData->setText("7");
  window->anyRegister->cmdReadAnyReg->click();
  EXPECT_EQ(window->anyRegister->txtRegisterData->text(), "7") << "nothing was read";
  EXPECT_TRUE(window->StatusText().contains("sent nothing"));

  window->mnuLPT2->trigger();  // retried, but the question is not asked again
  EXPECT_EQ(offers.size(), 1);
  EXPECT_TRUE(window->StatusText().startsWith("LPT2 0x278"));
}

TEST_F(PanelTest, AcceptingTheOfferContinuesOnTheSimulatedChip) {
  // Must be set before Open, because the question is asked while the window is being opened.
  accept_simulation = true;
  SessionOptions options;
  options.backend_values = {{"device", "/nonexistent/parport7"}};
  options.trace_path =
      (std::filesystem::temp_directory_path() / ("qv-window-trace-" + std::to_string(::getpid())))
          .string();
  Open(Board::Real, options);
  EXPECT_EQ(window->StatusText(), "LPT1 0x378, simulated QV4183");
  // The window is still open here, so the trace must already have reached the disk.
  std::ifstream trace(options.trace_path);
  std::vector<PortOp> ops;
  for (std::string line; std::getline(trace, line);) {
    // Lines that do not parse as a port operation are passed over.
    if (auto op = ParsePortOp(line)) ops.push_back(*op);
  }
  // The start-up write still goes out once, now to the simulated chip.
  EXPECT_EQ(test::Transactions(ops), (std::vector<test::Txn>{W(reg::RegSetup, 0)}));
  std::filesystem::remove(options.trace_path);
}

// Every flag of the config row has one control of the panel, captioned as
// the register table names its bit: a setting of one flag shown after Run
// Script is the one the panel then gives back.
TEST_F(PanelTest, EachConfigurationFlagHasItsControl) {
  auto& setup = *window->setup;
  for (std::size_t i = 0; i < kConfigFlagCount; ++i) {
    const ConfigFlag& flag = kConfigFlags[i];
    const reg::Field* field = nullptr;
    // The flag and the table's field are matched by bit mask within the same register, not by
    // name.
    for (const reg::Field& f : reg::FindRegister(flag.address)->fields) {
      if (f.Mask() == flag.mask) field = &f;
    }
    ASSERT_NE(field, nullptr) << flag.name;
    for (const bool set : {true, false}) {
      // Every flag gets the opposite value except the one under test, so exactly one stands out.
      // With set true and i = 2, only flag 2 is true.
      std::vector<std::optional<bool>> flags(kConfigFlagCount, !set);
      flags[i] = set;
      setup.Show({&ActionNamed("config"), {FlagValues{flags, true}}, {}}, {});
      const FlagValues given = setup.Flags();
      EXPECT_EQ(given.flags, flags) << flag.name << (set ? " set" : " cleared");
      EXPECT_TRUE(given.whole);
      // The one control that differs from the others is the flag's.
      const auto text = [](std::string_view v) {
        // A string_view need not end in a zero byte, so its length is passed along.
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
      };
      QStringList odd;
      for (auto* box : setup.frm4183SetUp->findChildren<QCheckBox*>()) {
        // The other boxes are all in the opposite state, so a box that equals set belongs to this
        // flag.
        if (box->isChecked() == set) odd.append(box->text());
      }
      for (auto* option : setup.frm4183SetUp->findChildren<QRadioButton*>()) {
        // Each pair of options has one checked whatever the flags are, so the state alone does not
        // single out a flag. Only options with a caption of this field are taken.
        if (option->isChecked() && option->isEnabled() && !field->values.empty() &&
            (option->text() == text(*field->Caption(1)) ||
             option->text() == text(*field->Caption(0)))) {
          odd.append(option->text());
        }
      }
      // A field without named values has a check box captioned with its meaning. One with named
      // values has an option for each, and the caption of the bit's present value is expected.
      const std::string_view caption =
          field->values.empty() ? field->meaning : *field->Caption(set ? 1 : 0);
      // Comparing the whole list also catches a second control that moved with this flag.
      EXPECT_EQ(odd, QStringList{text(caption)}) << flag.name << (set ? " set" : " cleared");
    }
  }
}

}  // namespace
}  // namespace qv
