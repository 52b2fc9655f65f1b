#pragma once
// frmRWAnyReg: any register by hexadecimal address. Its data box is also
// the progress display of the SMEM file transfers.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "panel/panel_context.h"

namespace qv::panel {

class AnyRegisterPanel : public QObject {
 public:
  AnyRegisterPanel(QWidget* window, PanelContext& context);

  void cmdWriteAnyReg_Click();
  void cmdReadAnyReg_Click();
  // Shows what a row of this panel read or set, as its own click leaves
  // the controls (after Run Script); other rows are left alone.
  void Show(const Invocation& invocation, const ActionValues& values);
  // Sets the data box and repaints it at once, inside a running handler.
  void ShowProgress(const QString& text);

  QGroupBox* frmRWAnyReg;
  QLabel *lblRegAddr, *lblRegData;
  QLineEdit *txtRegisterAddr, *txtRegisterData;
  QPushButton *cmdWriteAnyReg, *cmdReadAnyReg;

 private:
  PanelContext& context_;
};

}  // namespace qv::panel
