#include "panel/any_register_panel.h"

#include "device/typed_number.h"
#include "link/hex_text.h"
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
  Explain(txtRegisterAddr, "HexAddr", "Any register's address, hexadecimal (00 to 1F).");
  Explain(txtRegisterData, "HexData",
          "The register's value, hexadecimal: what Set writes, what Get shows.");
  Explain(cmdWriteAnyReg, "Set HexData", RowHelp("reg-write"));
  Explain(cmdReadAnyReg, "Get HexData", RowHelp("reg-read"));

  connect(cmdWriteAnyReg, &QPushButton::clicked, this, [this] { cmdWriteAnyReg_Click(); });
  connect(cmdReadAnyReg, &QPushButton::clicked, this, [this] { cmdReadAnyReg_Click(); });
}

void AnyRegisterPanel::cmdWriteAnyReg_Click() {
  const QString data_text = txtRegisterData->text(), addr_text = txtRegisterAddr->text();
  const TypedNumber value = ParseHex16(data_text.toStdString());
  if (!value.ok) return context_.Refuse(lblRegData->text(), data_text, value.message);
  const TypedNumber address = ParseHex16(addr_text.toStdString());
  if (!address.ok) return context_.Refuse(lblRegAddr->text(), addr_text, address.message);
  context_.Perform("HexData Set", Row("reg-write", {int{address.value}, int{value.value}}));
}

void AnyRegisterPanel::cmdReadAnyReg_Click() {
  const QString addr_text = txtRegisterAddr->text();
  const TypedNumber address = ParseHex16(addr_text.toStdString());
  if (!address.ok) return context_.Refuse(lblRegAddr->text(), addr_text, address.message);
  const auto read = context_.Perform("HexData Get", Row("reg-read", {int{address.value}}));
  if (!read) return;
  txtRegisterData->setText(
      QString::fromStdString(HexByte(static_cast<std::uint8_t>(std::get<int>(read->values[0])))));
}

void AnyRegisterPanel::Show(const Invocation& invocation, const ActionValues& read) {
  const std::string_view row = invocation.action->name;
  if ((row != "reg-read" && row != "reg-write") || invocation.args.empty()) return;
  // Upper-case hex as typed; a value beyond a byte as given (the link saturates it).
  const auto hex = [](int value) {
    return QString::number(value, 16).toUpper().rightJustified(2, '0');
  };
  txtRegisterAddr->setText(hex(std::get<int>(invocation.args[0])));
  if (row == "reg-write" && invocation.args.size() >= 2) {
    txtRegisterData->setText(hex(std::get<int>(invocation.args[1])));
  } else if (!read.values.empty()) {
    txtRegisterData->setText(
        QString::fromStdString(HexByte(static_cast<std::uint8_t>(std::get<int>(read.values[0])))));
  }
}

void AnyRegisterPanel::ShowProgress(const QString& text) {
  txtRegisterData->setText(text);
  txtRegisterData->repaint();
}

}  // namespace qv::panel
