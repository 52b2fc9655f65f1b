#pragma once
// frm4183Sync: manual and external modes, the quadrant, SYNCUPD and SYNCALRM.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "panel/panel_context.h"

namespace qv::panel {

class SyncPanel : public QObject {
 public:
  SyncPanel(QWidget* window, PanelContext& context);

  // The selected quadrant option, by its caption's value ("10" = 2).
  std::optional<int> SelectedQuadrant() const;
  QRadioButton* QuadrantOption(int quadrant) const;

  void cmdSyncUpd_Click();
  void cmdSyncAlrmStat_Click();
  void cmdSyncReadQuad_Click();
  void cmdSyncSetQuad_Click();
  void cmdSyncSetMode_Click();
  // Shows what a row of this panel read or set, as its own click leaves
  // the controls (after Run Script); other rows are left alone.
  void Show(const Invocation& invocation, const ActionValues& values);

  QGroupBox *frm4183Sync, *frmSyncMode, *frmSyncUpdQuad, *frmSyncState;
  QCheckBox *chkSyncMan, *chkSyncExt;
  QPushButton *cmdSyncSetMode, *cmdSyncSetQuad, *cmdSyncReadQuad, *cmdSyncAlrmStat, *cmdSyncUpd;
  QRadioButton *optSyncSetQuad00, *optSyncSetQuad10, *optSyncSetQuad01, *optSyncSetQuad11;
  QLabel* Label1;
  QLineEdit* txtSyncAlarm;

 private:
  PanelContext& context_;
};

}  // namespace qv::panel
