/*
 * Lays out the configuration options and check boxes, gathers their settings into the argument of
 * the "config" row, and sets the controls from such a row. FlagControls is the one table that ties
 * a flag's name to its controls: Flags walks it to read them and Show to set them, so a flag
 * listed there is both sent and shown. A click sends what Flags gives and does not call Show, as
 * the controls already stand that way.
 */
#include "panel/config_panel.h"

#include "device/config_action.h"
#include "panel/controls.h"

namespace qv::panel {

ConfigPanel::ConfigPanel(QWidget* window, PanelContext& context)
    : QObject(window), context_(context) {
  frm4183SetUp = MakeFrame(window, "", 120, 120, 3375, 5775);
  auto* frmComm = MakeFrame(frm4183SetUp, "", 120, 120, 1455, 2655);
  // Radio buttons with the same parent exclude each other in Qt, so each pair needs a frame of its
  // own; in one shared frame, choosing DDR would clear 4-Wire.
  auto* frmSPIMode = MakeFrame(frmComm, "SPI Mode", 120, 240, 1215, 1095);
  opt4Wire = MakeOption(frmSPIMode, "4-Wire", 240, 360, 855, 195);
  opt3Wire = MakeOption(frmSPIMode, "3-Wire", 240, 720, 855, 195);
  auto* frmSPIFormat = MakeFrame(frmComm, "SPI Format", 120, 1440, 1215, 1095);
  optMSB1st = MakeOption(frmSPIFormat, "MSB 1st", 120, 360, 975, 195);
  optLSB1st = MakeOption(frmSPIFormat, "LSB 1st", 120, 720, 975, 195);

  auto* frmData = MakeFrame(frm4183SetUp, "", 1800, 120, 1455, 2655);
  auto* frmDataMode = MakeFrame(frmData, "DAC Mode", 120, 240, 1215, 1095);
  optDDR = MakeOption(frmDataMode, "DDR", 240, 360, 735, 195);
  optSDR = MakeOption(frmDataMode, "SDR", 240, 720, 735, 195);
  auto* frmDataFormat = MakeFrame(frmData, "DAC Format", 120, 1440, 1215, 1095);
  opt2sComp = MakeOption(frmDataFormat, "2's Comp", 120, 360, 975, 195);
  optUnsigned = MakeOption(frmDataFormat, "Unsigned", 120, 720, 975, 195);

  auto* frame4 = MakeFrame(frm4183SetUp, "", 120, 2760, 3135, 2415);
  chkInvDCLKIn = MakeCheck(frame4, "Invert Dataclock Input", 240, 240, 2655, 255);
  chkInvDCLKOut = MakeCheck(frame4, "Invert Dataclock Output", 240, 600, 2655, 255);
  chkDisDCLKOut = MakeCheck(frame4, "Disable Dataclock Output", 240, 960, 2655, 255);
  chkDACOutOff = MakeCheck(frame4, "Disable Analog Outputs (SLEEP)", 240, 1320, 2655, 255);
  chkFullPwrDwn = MakeCheck(frame4, "Enable Powerdown (PWRDWN)", 240, 1680, 2655, 255);
  chkDisIntRef = MakeCheck(frame4, "Use External Reference (EXTREF)", 240, 2040, 2775, 255);

  cmdSetRegisters = MakeButton(frm4183SetUp, "Set Configuration Registers", 120, 5280, 3135, 375);
  const QString sets = "What Set Configuration Registers writes: ";
  Explain(opt4Wire, "SPI Mode 4-Wire",
          sets + "the SPI port in 4-wire mode, as this panel drives it.");
  Explain(opt3Wire, "SPI Mode 3-Wire",
          "3-wire SPI, which this panel's wiring cannot drive (not available).");
  Explain(optMSB1st, "SPI Format MSB 1st",
          sets + "most significant bit first, as this panel sends.");
  Explain(optLSB1st, "SPI Format LSB 1st",
          "Least significant bit first, which this panel does not send (not available).");
  Explain(optDDR, "DAC Mode DDR", sets + "double data rate (SDR cleared).");
  Explain(optSDR, "DAC Mode SDR", sets + "single data rate (SDR set).");
  Explain(opt2sComp, "DAC Format 2's Comp", sets + "two's complement data (Unsigned cleared).");
  Explain(optUnsigned, "DAC Format Unsigned", sets + "unsigned data (Unsigned set).");
  Explain(chkInvDCLKIn, "", sets + "the dataclock input inverted.");
  Explain(chkInvDCLKOut, "", sets + "the dataclock output inverted.");
  Explain(chkDisDCLKOut, "", sets + "the dataclock output disabled.");
  Explain(chkDACOutOff, "", sets + "SLEEP, the analog outputs off.");
  Explain(chkFullPwrDwn, "", sets + "PWRDWN, the chip powered down.");
  Explain(chkDisIntRef, "", sets + "EXTREF, the external reference instead of the internal one.");
  Explain(cmdSetRegisters, "", RowHelp("config"));

  // Each pair starts with one button on. With neither on, Flags would still report the pair as
  // cleared, because it asks only the button that stands for set.
  opt4Wire->setChecked(true);
  opt3Wire->setEnabled(false);
  optMSB1st->setChecked(true);
  optLSB1st->setEnabled(false);
  optDDR->setChecked(true);
  opt2sComp->setChecked(true);

  connect(cmdSetRegisters, &QPushButton::clicked, this, [this] { cmdSetRegisters_Click(); });
}

// A check box entry leaves on and off null, and a pair has a null box; both callers tell the kinds
// apart by that. The pointers are set by the constructor and only borrowed here.
std::vector<ConfigPanel::FlagControl> ConfigPanel::FlagControls() const {
  return {{"sdr", nullptr, optSDR, optDDR}, {"unsigned", nullptr, optUnsigned, opt2sComp},
          {"inv-dclk-in", chkInvDCLKIn},    {"inv-dclk-out", chkInvDCLKOut},
          {"dis-dclk-out", chkDisDCLKOut},  {"sleep", chkDACOutOff},
          {"pwrdwn", chkFullPwrDwn},        {"extref", chkDisIntRef}};
}

FlagValues ConfigPanel::Flags() const {
  // Every flag starts without a value, so one that has no entry in the table stays unset.
  FlagValues values{std::vector<std::optional<bool>>(kConfigFlagCount), true};
  for (const FlagControl& c : FlagControls()) {
    // SDR chosen gives true and DDR gives false, while a grayed box gives no value. An index
    // outside the list makes at() throw.
    values.flags.at(ConfigFlagIndex(c.flag)) =
        c.box ? BitSetting(StateOf(c.box)) : std::optional<bool>(c.on->isChecked());
  }
  return values;
}

void ConfigPanel::cmdSetRegisters_Click() {
  context_.Perform(cmdSetRegisters->text(), Row("config", {Flags()}));
}

void ConfigPanel::Show(const Invocation& invocation, const ActionValues&) {
  // The flags come from the row's argument, so a row without arguments shows nothing.
  if (invocation.action->name != "config" || invocation.args.empty()) return;
  const auto& flags = std::get<FlagValues>(invocation.args[0]).flags;
  for (const FlagControl& c : FlagControls()) {
    const std::size_t i = ConfigFlagIndex(c.flag);
    // A flag the row left unset, or a list too short to hold it, leaves the control as it is.
    if (i >= flags.size() || !flags[i]) continue;
    // For a pair the wanted button is checked, never the other unchecked, since Qt keeps one
    // button of an exclusive group on: sdr false checks DDR, and that clears SDR.
    if (c.box) {
      c.box->setChecked(*flags[i]);
    } else {
      (*flags[i] ? c.on : c.off)->setChecked(true);
    }
  }
}

}  // namespace qv::panel
