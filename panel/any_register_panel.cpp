#include "panel/any_register_panel.h"

#include "device/any_register_action.h"
#include "device/typed_number.h"
#include "panel/controls.h"

namespace qv::panel {

AnyRegisterPanel::AnyRegisterPanel(QWidget* window, PanelContext& context)
    : QObject(window), context_(context) {
  frmRWAnyReg = MakeFrame(window, "", 1680, 5880, 1815, 1455);
  lblRegAddr = MakeLabel(frmRWAnyReg, "HexAddr", 120, 240, 735, 255, true);
  lblRegData = MakeLabel(frmRWAnyReg, "HexData", 960, 240, 735, 255, true);
  txtRegisterAddr = MakeCourierBox(frmRWAnyReg, "00", 0, 120, 480, 735, 375);
  txtRegisterData = MakeCourierBox(frmRWAnyReg, "00", 0, 960, 480, 735, 375);
  cmdWriteAnyReg = MakeButton(frmRWAnyReg, "Set", 120, 960, 735, 375);
  cmdReadAnyReg = MakeButton(frmRWAnyReg, "Get", 960, 960, 735, 375);

  connect(cmdWriteAnyReg, &QPushButton::clicked, this, [this] { cmdWriteAnyReg_Click(); });
  connect(cmdReadAnyReg, &QPushButton::clicked, this, [this] { cmdReadAnyReg_Click(); });
}

void AnyRegisterPanel::cmdWriteAnyReg_Click() {
  const QString data_text = txtRegisterData->text(), addr_text = txtRegisterAddr->text();
  const TypedNumber value = ParseHex16(data_text.toStdString());
  if (!value.ok) return context_.Refuse(lblRegData->text(), data_text, value.problem);
  const TypedNumber address = ParseHex16(addr_text.toStdString());
  if (!address.ok) return context_.Refuse(lblRegAddr->text(), addr_text, address.problem);
  context_.Act("HexData Set",
               [&] { WriteAnyRegister(context_.PortAddr(), address.value, value.value, context_.Delay()); });
}

void AnyRegisterPanel::cmdReadAnyReg_Click() {
  const QString addr_text = txtRegisterAddr->text();
  const TypedNumber address = ParseHex16(addr_text.toStdString());
  if (!address.ok) return context_.Refuse(lblRegAddr->text(), addr_text, address.problem);
  std::string hex;
  if (!context_.Act("HexData Get", [&] { hex = ReadAnyRegister(context_.PortAddr(), address.value, context_.Delay()); })) {
    return;
  }
  txtRegisterData->setText(QString::fromStdString(hex));
}

void AnyRegisterPanel::ShowProgress(const QString& text) {
  txtRegisterData->setText(text);
  txtRegisterData->repaint();
}

}  // namespace qv::panel
