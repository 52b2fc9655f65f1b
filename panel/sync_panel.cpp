#include "panel/sync_panel.h"

#include "device/sync_action.h"
#include "panel/controls.h"
#include "panel/fonts.h"

namespace qv::panel {

SyncPanel::SyncPanel(QWidget* window, PanelContext& context) : QObject(window), context_(context) {
  frm4183Sync = MakeFrame(window, "", 5640, 120, 2055, 5295);
  frmSyncMode = MakeFrame(frm4183Sync, "Synchronization", 120, 240, 1815, 4935);
  chkSyncMan = MakeCheck(frmSyncMode, "Manual Mode", 240, 240, 1335, 375);
  chkSyncExt = MakeCheck(frmSyncMode, "External Mode", 240, 600, 1335, 375);
  cmdSyncSetMode = MakeButton(frmSyncMode, "Set SYNC Mode", 120, 1080, 1575, 375);
  frmSyncUpdQuad = MakeFrame(frmSyncMode, "Quadrant", 120, 1560, 1575, 1575);
  optSyncSetQuad00 = MakeOption(frmSyncUpdQuad, "00", 240, 360, 615, 255);
  optSyncSetQuad10 = MakeOption(frmSyncUpdQuad, "10", 840, 360, 615, 255);
  optSyncSetQuad01 = MakeOption(frmSyncUpdQuad, "01", 240, 720, 615, 255);
  optSyncSetQuad11 = MakeOption(frmSyncUpdQuad, "11", 840, 720, 615, 255);
  for (auto* option : {optSyncSetQuad00, optSyncSetQuad10, optSyncSetQuad01, optSyncSetQuad11}) {
    option->setFont(QuadrantFont());
  }
  cmdSyncSetQuad = MakeButton(frmSyncUpdQuad, "Set", 120, 1080, 615, 375);
  cmdSyncReadQuad = MakeButton(frmSyncUpdQuad, "Get", 840, 1080, 615, 375);
  frmSyncState = MakeFrame(frmSyncMode, "", 120, 3120, 1575, 1215);
  Label1 = MakeLabel(frmSyncState, "SYNC Alarm", 120, 240, 735, 495, true);
  txtSyncAlarm = MakeCourierBox(frmSyncState, "0", 1, 960, 240, 375, 375);
  cmdSyncAlrmStat = MakeButton(frmSyncState, "Get SYNCALRM", 120, 720, 1335, 375);
  cmdSyncUpd = MakeButton(frmSyncMode, "Send SYNCUPD", 120, 4440, 1575, 375);
  Explain(chkSyncMan, "", "What Set SYNC Mode writes for Manual Mode (RegDataSync).");
  Explain(chkSyncExt, "",
          "What Set SYNC Mode and the quadrant's Set write for External Mode (RegSyncCtrl).");
  Explain(cmdSyncSetMode, "", RowHelp("sync-mode"));
  for (auto* option : {optSyncSetQuad00, optSyncSetQuad10, optSyncSetQuad01, optSyncSetQuad11}) {
    Explain(option, "Quadrant " + option->text(),
            "The quadrant Set Quadrant writes; Get Quadrant selects the one in use.");
  }
  Explain(cmdSyncSetQuad, "Set Quadrant", RowHelp("quad-set"));
  Explain(cmdSyncReadQuad, "Get Quadrant", RowHelp("quad-get"));
  Explain(txtSyncAlarm, "SYNC Alarm", "The SYNCALRM flag, 0 or 1, as Get SYNCALRM last read it.");
  Explain(cmdSyncAlrmStat, "", RowHelp("sync-alarm"));
  Explain(cmdSyncUpd, "", RowHelp("sync-upd"));

  connect(cmdSyncUpd, &QPushButton::clicked, this, [this] { cmdSyncUpd_Click(); });
  connect(cmdSyncAlrmStat, &QPushButton::clicked, this, [this] { cmdSyncAlrmStat_Click(); });
  connect(cmdSyncReadQuad, &QPushButton::clicked, this, [this] { cmdSyncReadQuad_Click(); });
  connect(cmdSyncSetQuad, &QPushButton::clicked, this, [this] { cmdSyncSetQuad_Click(); });
  connect(cmdSyncSetMode, &QPushButton::clicked, this, [this] { cmdSyncSetMode_Click(); });
}

QRadioButton* SyncPanel::QuadrantOption(int quadrant) const {
  QRadioButton* const by_value[] = {optSyncSetQuad00, optSyncSetQuad01, optSyncSetQuad10,
                                    optSyncSetQuad11};
  return by_value[quadrant & 3];
}

std::optional<int> SyncPanel::SelectedQuadrant() const {
  for (int q = 0; q < 4; ++q) {
    if (QuadrantOption(q)->isChecked()) return q;
  }
  return std::nullopt;
}

void SyncPanel::cmdSyncUpd_Click() {
  context_.Perform(cmdSyncUpd->text(), Row("sync-upd"));
}

void SyncPanel::cmdSyncAlrmStat_Click() {
  const Invocation alarm = Row("sync-alarm");
  if (const auto read = context_.Perform(cmdSyncAlrmStat->text(), alarm)) Show(alarm, *read);
}

void SyncPanel::cmdSyncReadQuad_Click() {
  const Invocation get = Row("quad-get");
  if (const auto read = context_.Perform("Quadrant Get", get)) Show(get, *read);
}

void SyncPanel::Show(const Invocation& invocation, const ActionValues& read) {
  const std::string_view row = invocation.action->name;
  const auto set = [](QCheckBox* box, const ArgValue& value) {
    if (const auto bit = std::get<std::optional<bool>>(value)) box->setChecked(*bit);
  };
  if (row == "sync-alarm" && !read.values.empty()) {
    txtSyncAlarm->setText(QString::number(std::get<int>(read.values[0])));
  } else if (row == "quad-get" && !read.values.empty()) {
    // No option changes when the bits match no quadrant.
    if (const auto quadrant = std::get<FieldValue>(read.values[0]).value)
      QuadrantOption(*quadrant)->setChecked(true);
  } else if (row == "quad-set" && invocation.args.size() >= 2) {
    QuadrantOption(std::get<int>(invocation.args[0]))->setChecked(true);
    set(chkSyncExt, invocation.args[1]);
  } else if (row == "sync-mode" && invocation.args.size() >= 2) {
    set(chkSyncMan, invocation.args[0]);
    set(chkSyncExt, invocation.args[1]);
  }
}

void SyncPanel::cmdSyncSetQuad_Click() {
  // External mode is written only for a box exactly checked.
  const bool external = StateOf(chkSyncExt) == CheckState::Checked;
  // No quadrant selected writes the quadrant bits 0, as quadrant 00 does.
  const int quadrant = SelectedQuadrant().value_or(0);
  context_.Perform("Quadrant Set", Row("quad-set", {quadrant, std::optional<bool>(external)}));
}

void SyncPanel::cmdSyncSetMode_Click() {
  const auto manual = BitSetting(StateOf(chkSyncMan)), external = BitSetting(StateOf(chkSyncExt));
  context_.Perform(cmdSyncSetMode->text(), Row("sync-mode", {manual, external}));
}

}  // namespace qv::panel
