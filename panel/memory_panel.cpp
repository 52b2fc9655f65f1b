/*
 * Turns four check boxes and two decimal text boxes into one memory action, and shows such actions
 * back in the same boxes. A click on the button reads the boxes, picks the operation, converts the
 * texts it needs and hands one row to the context, which runs it; a value that comes back goes
 * into the Data box. Show works the other way, from a row to the boxes, and relies on the same
 * check box handlers to keep at most one box checked.
 */
#include "panel/memory_panel.h"

#include "device/typed_number.h"
#include "panel/controls.h"

namespace qv::panel {

// The first checked box in this order wins, so a write goes before any read. UNCAL is what
// remains: it is chosen both when its box is checked and when no box is, and the caller tells the
// two apart by the box's state.
MemoryOp ChooseMemoryOp(const MemoryBoxes& boxes) {
  if (boxes.write_smem == CheckState::Checked) return MemoryOp::WriteSmem;
  if (boxes.read_smem == CheckState::Checked) return MemoryOp::ReadSmem;
  if (boxes.read_fmem == CheckState::Checked) return MemoryOp::ReadFmem;
  return MemoryOp::UnCalCommand;
}

MemoryPanel::MemoryPanel(QWidget* frmCal, PanelContext& context)
    : QObject(frmCal), context_(context) {
  Frame1 = MakeFrame(frmCal, "Memory", 120, 4200, 1695, 2895);
  lblMemAddr = MakeLabel(Frame1, "Addr", 120, 240, 615, 255, true);
  lblMemData = MakeLabel(Frame1, "Data", 960, 240, 615, 255, true);
  txtMemAddr = MakeCourierBox(Frame1, "00", 4, 120, 480, 615, 375);
  txtMemData = MakeCourierBox(Frame1, "00", 2, 960, 480, 615, 375);
  chkReadSMEM = MakeCheck(Frame1, "Set SMEMRD", 240, 960, 1335, 315);
  chkWriteSMEM = MakeCheck(Frame1, "Set MEMWR", 240, 1320, 1335, 315);
  chkReadFMEM = MakeCheck(Frame1, "Set FMEMRD", 240, 1680, 1335, 315);
  chkUnCal = MakeCheck(Frame1, "Set UNCAL", 240, 2040, 1350, 315);
  cmdRWMem = MakeButton(Frame1, "Set/Get Memory", 120, 2400, 1455, 375);
  Explain(txtMemAddr, "Memory Addr",
          "The memory location, decimal: where Set/Get Memory reads or writes.");
  Explain(txtMemData, "Memory Data",
          "The memory value, decimal: what Set MEMWR writes; a read shows its value here.");
  Explain(chkReadSMEM, "", "Set/Get Memory reads SMEM at Addr. " + RowHelp("smem-read"));
  Explain(chkWriteSMEM, "", "Set/Get Memory writes Data to SMEM at Addr. " + RowHelp("smem-write"));
  Explain(chkReadFMEM, "", "Set/Get Memory reads FMEM at Addr. " + RowHelp("fmem-read"));
  Explain(chkUnCal, "", "Set/Get Memory sends UNCAL. " + RowHelp("uncal"));
  Explain(cmdRWMem, "", "Runs the memory access the boxes above choose, at Addr.");

  // Like the toolkit the design was made for, a box's handler runs on every
  // change of its state, also one made by another handler.
  connect(chkReadSMEM, &QCheckBox::stateChanged, this, [this] { chkReadSMEM_Click(); });
  connect(chkWriteSMEM, &QCheckBox::stateChanged, this, [this] { chkWriteSMEM_Click(); });
  connect(chkReadFMEM, &QCheckBox::stateChanged, this, [this] { chkReadFMEM_Click(); });
  connect(chkUnCal, &QCheckBox::stateChanged, this, [this] { chkUnCal_Click(); });
  connect(cmdRWMem, &QPushButton::clicked, this, [this] { cmdRWMem_Click(); });
}

// Clearing a box runs that box's own handler, so the early return is what ends the chain. With
// UNCAL checked, checking Set SMEMRD clears UNCAL, whose handler finds itself unchecked and leaves
// the rest alone; without the test it would clear Set SMEMRD again.
void MemoryPanel::Exclusive(QCheckBox* own, std::initializer_list<QCheckBox*> others) {
  if (StateOf(own) != CheckState::Checked) return;
  for (auto* box : others) SetState(box, CheckState::Unchecked);
}

void MemoryPanel::chkReadSMEM_Click() {
  Exclusive(chkReadSMEM, {chkWriteSMEM, chkReadFMEM, chkUnCal});
}
void MemoryPanel::chkWriteSMEM_Click() {
  Exclusive(chkWriteSMEM, {chkReadSMEM, chkReadFMEM, chkUnCal});
}
void MemoryPanel::chkReadFMEM_Click() {
  Exclusive(chkReadFMEM, {chkUnCal, chkReadSMEM, chkWriteSMEM});
}
void MemoryPanel::chkUnCal_Click() {
  Exclusive(chkUnCal, {chkReadSMEM, chkReadFMEM, chkWriteSMEM});
}

MemoryBoxes MemoryPanel::Boxes() const {
  return {StateOf(chkReadSMEM), StateOf(chkWriteSMEM), StateOf(chkReadFMEM), StateOf(chkUnCal)};
}

void MemoryPanel::cmdRWMem_Click() {
  const MemoryBoxes boxes = Boxes();
  const MemoryOp op = ChooseMemoryOp(boxes);
  // Every text the operation needs is converted before the first transaction:
  // the data box first, as the write takes it.
  TypedNumber data, address;
  data.ok = address.ok = true;
  // With both texts bad on a write, only Data is refused, and nothing is run. A box the operation
  // does not need is not parsed, so bad text in it does no harm.
  if (NeedsData(op)) {
    data = ParseDecimal16(txtMemData->text().toStdString());
    if (!data.ok) return context_.Refuse(lblMemData->text(), txtMemData->text(), data.message);
  }
  if (NeedsAddress(op)) {
    address = ParseDecimal16(txtMemAddr->text().toStdString());
    if (!address.ok)
      return context_.Refuse(lblMemAddr->text(), txtMemAddr->text(), address.message);
  }
  const int location = address.value, value = data.value;
  // The uncal row carries the box's state: checked sends true, and no box checked at all sends
  // false.
  const Invocation invocation =
      op == MemoryOp::WriteSmem  ? Row("smem-write", {location, value})
      : op == MemoryOp::ReadSmem ? Row("smem-read", {location})
      : op == MemoryOp::ReadFmem
          ? Row("fmem-read", {location})
          : Row("uncal", {std::optional<bool>(boxes.uncal == CheckState::Checked)});
  // When the action did not run or returned no values, the Data box keeps its text.
  const auto done = context_.Perform(cmdRWMem->text(), invocation);
  // The reads show the value read.
  if (done && !done->values.empty())
    txtMemData->setText(QString::number(std::get<int>(done->values[0])));
}

// Only sets boxes and texts and never calls Perform, so showing a row does not run it again. Rows
// other than the four memory ones leave the panel as it is.
void MemoryPanel::Show(const Invocation& invocation, const ActionValues& done) {
  const std::string_view row = invocation.action->name;
  const auto check = [](QCheckBox* box, bool on) {
    box->setCheckState(on ? Qt::Checked : Qt::Unchecked);  // the others clear themselves
  };
  if (row == "uncal" && !invocation.args.empty()) {
    // Unchecked with the others clear is how a click writes UNCAL 0.
    const bool on = std::get<std::optional<bool>>(invocation.args[0]).value_or(false);
    // The other three are cleared by hand because unchecking UNCAL makes no handler clear them.
    // For uncal false all four end up clear, the state from which the button would send false
    // again; an argument without a value is shown the same way.
    for (auto* box : {chkReadSMEM, chkWriteSMEM, chkReadFMEM}) check(box, false);
    check(chkUnCal, on);
    return;
  }
  QCheckBox* const box = row == "smem-read"    ? chkReadSMEM
                         : row == "fmem-read"  ? chkReadFMEM
                         : row == "smem-write" ? chkWriteSMEM
                                               : nullptr;
  if (!box || invocation.args.empty()) return;
  check(box, true);
  txtMemAddr->setText(QString::number(std::get<int>(invocation.args[0])));
  // A write's value is its second argument, a read's is its first result: smem-read at 5 that
  // returned 42 shows 5 in Addr and 42 in Data. A read without a result changes Addr and leaves
  // Data alone.
  if (row == "smem-write" && invocation.args.size() >= 2) {
    txtMemData->setText(QString::number(std::get<int>(invocation.args[1])));
  } else if (!done.values.empty()) {
    txtMemData->setText(QString::number(std::get<int>(done.values[0])));
  }
}

}  // namespace qv::panel
