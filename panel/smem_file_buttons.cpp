#include "panel/smem_file_buttons.h"

#include <QFileInfo>

#include "device/smem_file.h"
#include "panel/controls.h"

namespace qv::panel {
namespace {

const QString kPresetName = "File";

// The row with the file as the window read and checked it (the window takes
// a file without values too: it then sends nothing).
Invocation WithFile(std::string_view row, const QString& path, SmemParse parse) {
  auto content = std::make_shared<FileContent>();
  content->parsed = std::move(parse);
  return Row(row, {FileValue{path.toStdString(), std::move(content)}});
}

}  // namespace

SmemFileButtons::SmemFileButtons(QWidget* window, AnyRegisterPanel& progress, PanelContext& context,
                                 FileChooser& chooser)
    : QObject(window), CommonDialog1(chooser), progress_(progress), context_(context) {
  cmdSMEM2FILE = MakeButton(window, "Save SMEM to File", 5640, 6480, 2055, 375);
  cmdFILE2SMEM = MakeButton(window, "Load File into SMEM", 5640, 6960, 2055, 375);
  Explain(cmdSMEM2FILE, "", RowHelp("smem-save"));
  Explain(cmdFILE2SMEM, "", RowHelp("smem-load"));
  connect(cmdSMEM2FILE, &QPushButton::clicked, this, [this] { cmdSMEM2FILE_Click(); });
  connect(cmdFILE2SMEM, &QPushButton::clicked, this, [this] { cmdFILE2SMEM_Click(); });
}

std::optional<QString> SmemFileButtons::ChooseFile() {
  // The preset is offered anew every time. Confirming it unchanged counts as
  // a cancel; any other name, even one ending in "File", is a real choice.
  auto chosen = CommonDialog1.Choose(
      static_cast<QWidget*>(parent()),
      {FileRequest::Mode::OpenOrNew, "smem", QString(), QString(), kPresetName});
  if (!chosen || chosen->isEmpty() || QFileInfo(*chosen).fileName() == kPresetName)
    return std::nullopt;
  return chosen;
}

void SmemFileButtons::cmdSMEM2FILE_Click() {
  const auto path = ChooseFile();
  if (!path) return;
  const Invocation save = Row("smem-save", {FileValue{path->toStdString(), nullptr}});
  const bool saved = Transfer(cmdSMEM2FILE, kSmemFileLocations, save);
  if (saved && onFileUsed) onFileUsed(*path);
}

void SmemFileButtons::cmdFILE2SMEM_Click() {
  const auto path = ChooseFile();
  if (!path) return;
  // The whole file is checked before the first transaction.
  SmemParse parse = ReadSmemFile(path->toStdString());
  if (!parse.ok) return context_.Warn(cmdFILE2SMEM->text(), QString::fromStdString(parse.message));
  const int steps = static_cast<int>(parse.values.size());
  const Invocation load = WithFile("smem-load", *path, std::move(parse));
  const bool loaded = Transfer(cmdFILE2SMEM, steps, load);
  // Offered, not done: the load's own sequence stays as it is.
  if (loaded && onFileUsed) onFileUsed(*path);
  if (loaded) {
    context_.Offer("SMEM was loaded from \"" + *path + "\".", kVerifyOffer,
                   [this, file = *path] { VerifyAgainst(file); });
  }
}

void SmemFileButtons::VerifyAgainst(const QString& path) {
  SmemParse parse = ReadSmemFile(path.toStdString());
  if (!parse.ok) return context_.Warn(kVerifyOffer, QString::fromStdString(parse.message));
  const int n = static_cast<int>(parse.values.size());
  const Invocation verify = WithFile("smem-verify", path, std::move(parse));
  // With progress and Cancel where the board is this PC's; a server runs it whole.
  const auto done = context_.PerformLong(
      kVerifyOffer, verify, n, [](int location) { return QString("location %1").arg(location); });
  if (!done) return;
  if (done->values.size() < 2)
    return context_.Warn(kVerifyOffer, QString::fromStdString(done->message));
  const int read = std::get<int>(done->values[0]);
  const auto& differences = std::get<std::vector<SmemDifference>>(done->values[1]);
  if (done->outcome == Outcome::Stopped) {
    context_.Tell(kVerifyOffer,
                  QString("Cancelled after %1 of %2 locations: %3 of them differ from \"%4\".")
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
  QString text =
      QString("%1 of SMEM 1..%2 differ from \"%3\":").arg(differences.size()).arg(n).arg(path);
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
  const auto done = context_.PerformLong(
      button->text(), transfer, steps,
      [](int location) { return QString("location %1").arg(location); },
      [&](int before) {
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
