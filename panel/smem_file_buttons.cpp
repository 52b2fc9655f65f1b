#include "panel/smem_file_buttons.h"

#include <QFileInfo>

#include "device/smem_file.h"
#include "panel/controls.h"
#include "session/command_chain.h"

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

void SmemFileButtons::cmdSMEM2FILE_Click() {
  const auto path = ChooseFile();
  if (!path) return;
  Transfer(cmdSMEM2FILE, kSmemFileLocations, Row("smem-save", {FileValue{path->toStdString(), nullptr}}));
}

void SmemFileButtons::cmdFILE2SMEM_Click() {
  const auto path = ChooseFile();
  if (!path) return;
  // The whole file is checked before the first transaction.
  Invocation load = Row("smem-load", {FileValue{path->toStdString(), nullptr}});
  if (const auto refused = ChainParser().Prepare(load)) {
    return context_.Warn(cmdFILE2SMEM->text(), QString::fromStdString(refused->message));
  }
  const auto& parse = std::get<SmemParse>(std::get<FileValue>(load.args[0]).content->parsed);
  const bool loaded = Transfer(cmdFILE2SMEM, static_cast<int>(parse.values.size()), load);
  // Offered, not done: the load's own sequence stays as it is.
  if (loaded) {
    context_.Offer("SMEM was loaded from \"" + *path + "\".", kVerifyOffer, [this, file = *path] { VerifyAgainst(file); });
  }
}

void SmemFileButtons::VerifyAgainst(const QString& path) {
  Invocation verify = Row("smem-verify", {FileValue{path.toStdString(), nullptr}});
  if (const auto refused = ChainParser().Prepare(verify)) {
    return context_.Warn(kVerifyOffer, QString::fromStdString(refused->message));
  }
  const auto done = context_.Perform(kVerifyOffer, verify);
  if (!done) return;
  if (done->values.size() < 2) return context_.Warn(kVerifyOffer, QString::fromStdString(done->message));
  const int n = std::get<int>(done->values[0]);
  const auto& differences = std::get<std::vector<SmemDifference>>(done->values[1]);
  if (differences.empty()) {
    context_.Tell(kVerifyOffer, QString("SMEM 1..%1 holds what \"%2\" gives.").arg(n).arg(path));
    return;
  }
  QString text = QString("%1 of SMEM 1..%2 differ from \"%3\":").arg(differences.size()).arg(n).arg(path);
  for (std::size_t i = 0; i < differences.size() && i < 20; ++i) {
    const auto& d = differences[i];
    text += QString("\nlocation %1: file %2, chip %3").arg(d.location).arg(d.file).arg(d.chip);
  }
  if (differences.size() > 20) text += QString("\n... and %1 more").arg(differences.size() - 20);
  context_.Warn(kVerifyOffer, text);
}

bool SmemFileButtons::Transfer(QPushButton* button, int steps, const Invocation& transfer) {
  bool started = false;
  // The data box counts the locations, then shows "00" when the transfer ends.
  const auto done = context_.PerformLong(button->text(), transfer, steps, [&](int before) {
    started = true;
    progress_.ShowProgress(QString::number(before + 1));
  });
  if (!done) return false;
  const bool ok = done->outcome == Outcome::Done;
  if (started || ok) progress_.ShowProgress("00");
  if (!ok) context_.Warn(button->text(), QString::fromStdString(done->message));
  return ok;
}

}  // namespace qv::panel
