#include "panel/smem_file_buttons.h"

#include <QFileInfo>

#include "device/smem_file.h"
#include "panel/controls.h"

namespace qv::panel {
namespace {

const QString kPresetName = "File";

}  // namespace

SmemFileButtons::SmemFileButtons(QWidget* window, AnyRegisterPanel& progress, PanelContext& context,
                                 std::unique_ptr<FileChooser> chooser)
    : QObject(window), CommonDialog1(std::move(chooser)), progress_(progress), context_(context) {
  cmdSMEM2FILE = MakeButton(window, "Save SMEM to File", 5640, 6480, 2055, 375);
  cmdFILE2SMEM = MakeButton(window, "Load File into SMEM", 5640, 6960, 2055, 375);
  connect(cmdSMEM2FILE, &QPushButton::clicked, this, [this] { cmdSMEM2FILE_Click(); });
  connect(cmdFILE2SMEM, &QPushButton::clicked, this, [this] { cmdFILE2SMEM_Click(); });
}

std::optional<QString> SmemFileButtons::ChooseFile() {
  // The preset is offered anew every time. Confirming it unchanged counts as
  // a cancel; any other name, even one ending in "File", is a real choice.
  auto chosen = CommonDialog1->Choose(kPresetName);
  if (!chosen || chosen->isEmpty() || QFileInfo(*chosen).fileName() == kPresetName) return std::nullopt;
  return chosen;
}

void SmemFileButtons::cmdSMEM2FILE_Click() { Transfer(cmdSMEM2FILE, SaveSmemToFile); }

void SmemFileButtons::cmdFILE2SMEM_Click() { Transfer(cmdFILE2SMEM, LoadSmemFromFile); }

void SmemFileButtons::Transfer(QPushButton* button, SmemTransfer transfer) {
  const auto path = ChooseFile();
  if (!path) return;
  SmemFileResult result;
  // The data box counts the locations, then shows "00" when the transfer ends.
  const auto show = [this](int location) { progress_.ShowProgress(QString::number(location)); };
  if (!context_.Act(button->text(),
                    [&] { result = transfer(context_.PortAddr(), path->toStdString(), show, SPIDelay); })) {
    return;
  }
  if (result.started) progress_.ShowProgress("00");
  if (!result.ok) context_.Warn(button->text(), QString::fromStdString(result.message));
}

}  // namespace qv::panel
