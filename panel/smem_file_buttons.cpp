#include "panel/smem_file_buttons.h"

#include <QFileInfo>

#include "device/smem_file.h"
#include "panel/controls.h"

namespace qv::panel {
namespace {

const QString kPresetName = "File";

// A file argument with the content read already.
FileValue Read(const QString& path, const SmemParse& parse) {
  auto content = std::make_shared<FileContent>();
  content->parsed = parse;
  return {path.toStdString(), std::move(content)};
}

}  // namespace

SmemFileButtons::SmemFileButtons(QWidget* window, AnyRegisterPanel& progress, PanelContext& context,
                                 FileChooser& chooser)
    : QObject(window), CommonDialog1(chooser), progress_(progress), context_(context) {
  cmdSMEM2FILE = MakeButton(window, "Save SMEM to File", 5640, 6480, 2055, 375);
  cmdFILE2SMEM = MakeButton(window, "Load File into SMEM", 5640, 6960, 2055, 375);
  connect(cmdSMEM2FILE, &QPushButton::clicked, this, [this] { cmdSMEM2FILE_Click(); });
  connect(cmdFILE2SMEM, &QPushButton::clicked, this, [this] { cmdFILE2SMEM_Click(); });
}

std::optional<QString> SmemFileButtons::ChooseFile() {
  // The preset is offered anew every time. Confirming it unchanged counts as
  // a cancel; any other name, even one ending in "File", is a real choice.
  auto chosen = CommonDialog1.Choose(static_cast<QWidget*>(parent()),
                                     {FileRequest::Mode::OpenOrNew, "smem", QString(), QString(), kPresetName});
  if (!chosen || chosen->isEmpty() || QFileInfo(*chosen).fileName() == kPresetName) return std::nullopt;
  return chosen;
}

void SmemFileButtons::cmdSMEM2FILE_Click() {
  const auto path = ChooseFile();
  if (!path) return;
  if (context_.Remote()) {
    // On a board server the save runs whole there, without steps to show.
    const auto done = context_.Perform(cmdSMEM2FILE->text(), Row("smem-save", {FileValue{path->toStdString(), {}}}));
    if (done) progress_.ShowProgress("00");
    if (done && done->outcome != Outcome::Done) context_.Warn(cmdSMEM2FILE->text(), QString::fromStdString(done->message));
    if (done && done->outcome == Outcome::Done && onFileUsed) onFileUsed(*path);
    return;
  }
  const bool saved = Transfer(cmdSMEM2FILE, kSmemFileLocations, [&](const SmemProgress& progress) {
    return SaveSmemToFile(context_.PortAddr(), path->toStdString(), progress, context_.Delay());
  });
  if (saved && onFileUsed) onFileUsed(*path);
}

void SmemFileButtons::cmdFILE2SMEM_Click() {
  const auto path = ChooseFile();
  if (!path) return;
  // The whole file is checked before the first transaction.
  const SmemParse parse = ReadSmemFile(path->toStdString());
  if (!parse.ok) return context_.Warn(cmdFILE2SMEM->text(), QString::fromStdString(parse.message));
  if (context_.Remote()) {
    const auto done = context_.Perform(cmdFILE2SMEM->text(), Row("smem-load", {Read(*path, parse)}));
    if (!done) return;
    if (done->outcome != Outcome::Done) return context_.Warn(cmdFILE2SMEM->text(), QString::fromStdString(done->message));
    progress_.ShowProgress("00");
    if (onFileUsed) onFileUsed(*path);
    context_.Offer("SMEM was loaded from \"" + *path + "\".", kVerifyOffer, [this, file = *path] { VerifyAgainst(file); });
    return;
  }
  const bool loaded = Transfer(cmdFILE2SMEM, static_cast<int>(parse.values.size()), [&](const SmemProgress& progress) {
    return WriteSmemValues(context_.PortAddr(), parse.values, progress, context_.Delay());
  });
  // Offered, not done: the load's own sequence stays as it is.
  if (loaded && onFileUsed) onFileUsed(*path);
  if (loaded) {
    context_.Offer("SMEM was loaded from \"" + *path + "\".", kVerifyOffer, [this, file = *path] { VerifyAgainst(file); });
  }
}

void SmemFileButtons::VerifyAgainst(const QString& path) {
  const SmemParse parse = ReadSmemFile(path.toStdString());
  if (!parse.ok) return context_.Warn(kVerifyOffer, QString::fromStdString(parse.message));
  std::vector<SmemDifference> differences;
  const int n = static_cast<int>(parse.values.size());
  int read = 0;
  bool cancelled = false;
  if (context_.Remote()) {
    const auto done = context_.Perform(kVerifyOffer, Row("smem-verify", {Read(path, parse)}));
    if (!done || done->values.size() < 2) return;
    differences = std::get<std::vector<SmemDifference>>(done->values[1]);
  } else if (!context_.ActLong(kVerifyOffer, n, [&](const PanelContext::Step& step) {
               differences = VerifySmemValues(
                   context_.PortAddr(), parse.values,
                   [&](int location) {
                     cancelled = !step(location - 1, QString("location %1").arg(location));
                     read = cancelled ? location - 1 : location;
                     return !cancelled;
                   },
                   context_.Delay());
             })) {
    return;
  }
  if (cancelled) {
    context_.Tell(kVerifyOffer, QString("Cancelled after %1 of %2 locations: %3 of them differ from \"%4\".")
                                    .arg(read)
                                    .arg(n)
                                    .arg(differences.size())
                                    .arg(path));
    return;
  }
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

bool SmemFileButtons::Transfer(QPushButton* button, int steps,
                               const std::function<SmemFileResult(const SmemProgress&)>& transfer) {
  SmemFileResult result;
  // The data box counts the locations, then shows "00" when the transfer ends.
  if (!context_.ActLong(button->text(), steps, [&](const PanelContext::Step& step) {
        result = transfer([&](int location) {
          progress_.ShowProgress(QString::number(location));
          return step(location - 1, QString("location %1").arg(location));
        });
      })) {
    return false;
  }
  if (result.started) progress_.ShowProgress("00");
  if (!result.ok) context_.Warn(button->text(), QString::fromStdString(result.message));
  return result.ok;
}

}  // namespace qv::panel
