#pragma once
// Calibration status (Frame2 in frmCal), the CALCLK value (Frame3) and the
// two calibration buttons of the right column.

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "panel/panel_context.h"
#include "panel/shape_indicator.h"

namespace qv::panel {

class CalibrationPanel : public QObject {
 public:
  CalibrationPanel(QWidget* window, QWidget* frmCal, PanelContext& context);

  void cmdReadCalMem_Click();
  void cmdGetCalClk_Click();
  void cmdSetCalClk_Click();
  void cmdSelfCal_Click();
  void cmdFuseXfer_Click();
  // Shows what a row of this panel read or set, as its own click leaves
  // the controls (after Run Script); other rows are left alone.
  void Show(const Invocation& invocation, const ActionValues& values);

  QGroupBox *Frame2, *Frame3;
  ShapeIndicator *shpCalFlag, *shpUnCal, *shpSelfCal, *shpFactoryCal, *shpUserCal;
  QLabel *Label6, *Label4, *Label5, *Label7, *Label8, *Label2;
  QPushButton *cmdReadCalMem, *cmdSetCalClk, *cmdGetCalClk, *cmdSelfCal, *cmdFuseXfer;
  QLineEdit* txtCalClk;

 private:
  PanelContext& context_;
};

}  // namespace qv::panel
