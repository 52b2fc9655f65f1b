#pragma once
// Frame1 "Memory" in frmCal: one SMEM/FMEM location, or the UNCAL command.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "device/memory_action.h"
#include "panel/check_state.h"
#include "panel/panel_context.h"

namespace qv::panel {

struct MemoryBoxes {
  CheckState read_smem = CheckState::Unchecked;   // "Set SMEMRD"
  CheckState write_smem = CheckState::Unchecked;  // "Set MEMWR"
  CheckState read_fmem = CheckState::Unchecked;   // "Set FMEMRD"
  CheckState uncal = CheckState::Unchecked;       // "Set UNCAL"
};

// The first case that applies: MEMWR, SMEMRD, FMEMRD, else the UNCAL command.
MemoryOp ChooseMemoryOp(const MemoryBoxes& boxes);

class MemoryPanel : public QObject {
 public:
  MemoryPanel(QWidget* frmCal, PanelContext& context);

  MemoryBoxes Boxes() const;
  void chkReadSMEM_Click();
  void chkWriteSMEM_Click();
  void chkReadFMEM_Click();
  void chkUnCal_Click();
  void cmdRWMem_Click();
  // Shows what a row of this panel read or set, as its own click leaves
  // the controls (after Run Script); other rows are left alone.
  void Show(const Invocation& invocation, const ActionValues& values);

  QGroupBox* Frame1;
  QLabel *lblMemAddr, *lblMemData;
  QLineEdit *txtMemAddr, *txtMemData;
  QCheckBox *chkReadSMEM, *chkWriteSMEM, *chkReadFMEM, *chkUnCal;
  QPushButton* cmdRWMem;

 private:
  // When `own` is now checked, the others go unchecked in the order given.
  void Exclusive(QCheckBox* own, std::initializer_list<QCheckBox*> others);

  PanelContext& context_;
};

}  // namespace qv::panel
