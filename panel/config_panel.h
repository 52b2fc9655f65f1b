#pragma once
// frm4183SetUp: the configuration registers' option groups and check boxes.

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <string_view>
#include <vector>

#include "panel/panel_context.h"

namespace qv::panel {

class ConfigPanel : public QObject {
 public:
  ConfigPanel(QWidget* window, PanelContext& context);

  // The panel's settings as the "config" row takes them. 3-Wire and LSB 1st
  // cannot be chosen; the whole setting clears them.
  FlagValues Flags() const;
  void cmdSetRegisters_Click();
  // Shows what a row of this panel read or set, as its own click leaves
  // the controls (after Run Script); other rows are left alone.
  void Show(const Invocation& invocation, const ActionValues& values);

  QGroupBox* frm4183SetUp;
  QRadioButton *opt4Wire, *opt3Wire, *optMSB1st, *optLSB1st;
  QRadioButton *optDDR, *optSDR, *opt2sComp, *optUnsigned;
  QCheckBox *chkInvDCLKIn, *chkInvDCLKOut, *chkDisDCLKOut, *chkDACOutOff, *chkFullPwrDwn,
      *chkDisIntRef;
  QPushButton* cmdSetRegisters;

 private:
  // The control that shows one of the row's flags: a check box, or an
  // option group's two buttons (set, cleared).
  struct FlagControl {
    std::string_view flag;
    QCheckBox* box = nullptr;
    QRadioButton* on = nullptr;
    QRadioButton* off = nullptr;
  };
  std::vector<FlagControl> FlagControls() const;

  PanelContext& context_;
};

}  // namespace qv::panel
