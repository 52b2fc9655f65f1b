/*
 * Shows a recording as text in one of two script forms and lets the user copy, save or drop it.
 * The recorder holds the actions; the window keeps only a count of those already rendered, so
 * Refresh can append the new ones and rebuilds the view only when what it shows no longer holds.
 * Copying and saving do not read the view: Text builds the script afresh from the recorder.
 * Closing passes through LetGo, which may save, discard or refuse, and recording is stopped only
 * once it agrees.
 */
#include "panel/script_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollBar>
#include <QVBoxLayout>

#include "device/atomic_file.h"
#include "panel/controls.h"

namespace qv::panel {
namespace {

const QString kPythonFilter = "Python scripts (*.py);;All files (*)";

}  // namespace

UnsavedAnswer AskUnsavedDialog(QWidget* over, const QString& text) {
  const auto answer = QMessageBox::question(
      over, "QV4183 Script Recorder", text,
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  // Whatever is neither Save nor Discard counts as Cancel, so dismissing the box with Escape keeps
  // the recording.
  return answer == QMessageBox::Save      ? UnsavedAnswer::Save
         : answer == QMessageBox::Discard ? UnsavedAnswer::Discard
                                          : UnsavedAnswer::Cancel;
}

// The recorder and the chooser are kept by reference and must outlive the window. The header
// function is called before the constructor returns, through Refresh, so it must be set and ready
// by then; warn and ask may be empty.
ScriptWindow::ScriptWindow(ScriptRecorder& recorder, std::function<ScriptHeader()> header,
                           FileChooser& chooser,
                           std::function<void(const QString&, const QString&, QWidget*)> warn,
                           QWidget* owner, AskUnsaved ask)
    : SideWindow(owner, "script-recorder", QSize(640, 420)),
      recorder_(recorder),
      header_(std::move(header)),
      chooser_(chooser),
      warn_(std::move(warn)),
      ask_(std::move(ask)) {
  setWindowTitle("QV4183 Script Recorder");
  form = new QComboBox(this);
  // The order matters: Form() takes index 1 as Python and any other index as the ctl form.
  form->addItems({"qv4183ctl script (-f)", "Python script (qv4183.Board)"});
  lines = new QPlainTextEdit(this);
  lines->setReadOnly(true);
  lines->setLineWrapMode(QPlainTextEdit::NoWrap);
  lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  cmdRecord = new QPushButton("Record", this);
  cmdStop = new QPushButton("Stop", this);
  cmdClear = new QPushButton("Clear", this);
  cmdSaveAs = new QPushButton("Save As...", this);
  cmdCopy = new QPushButton("Copy", this);
  Explain(form, "Script form",
          "Shows and saves the recording as a qv4183ctl -f script or a Python script.");
  Explain(lines, "Recorded script",
          "The script recorded so far, a command a line after a comment.");
  Explain(cmdRecord, "", "Starts recording every action the windows run.");
  Explain(cmdStop, "", "Stops recording; what was recorded stays.");
  Explain(cmdClear, "Clear script", "Empties the recorded script.");
  Explain(cmdSaveAs, "", "Writes the script to a file, made executable.");
  Explain(cmdCopy, "", "Copies the script to the clipboard.");
  note = new QLabel(this);
  note->setWordWrap(true);

  auto* buttons = new QHBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{cmdRecord, cmdStop, cmdClear, cmdSaveAs, cmdCopy, form}) {
    buttons->addWidget(w);
  }
  buttons->addStretch();
  resultsTitle = new QLabel("Last script run:", this);
  results = new QPlainTextEdit(this);
  results->setReadOnly(true);
  results->setLineWrapMode(QPlainTextEdit::NoWrap);
  results->setFont(lines->font());
  resultsTitle->hide();
  results->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(lines, 2);
  layout->addWidget(note);
  layout->addWidget(resultsTitle);
  layout->addWidget(results, 1);

  connect(cmdRecord, &QPushButton::clicked, this, [this] { cmdRecord_Click(); });
  connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
  connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClear_Click(); });
  connect(cmdSaveAs, &QPushButton::clicked, this, [this] { cmdSaveAs_Click(); });
  connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
  // Connected after addItems, whose first item moves the index from -1 to 0: connected before it,
  // Refresh would run while the note and the buttons it updates do not exist yet.
  connect(form, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
  // Finds the buttons by searching the window's children, so it has to come after they are all
  // created.
  SetUpKeys();
  Refresh();
}

ScriptForm ScriptWindow::Form() const {
  return form->currentIndex() == 1 ? ScriptForm::Python : ScriptForm::Ctl;
}

QString ScriptWindow::Text() const {
  return QString::fromStdString(ScriptText(Form(), recorder_.Actions(), header_()));
}

// With 3 actions shown and 5 recorded, in the same form and on the same base, only the actions at
// index 3 and 4 are appended, so a long recording is not rendered again for each new line. A clear
// is noticed by the count falling below rendered_, so this must run after a clear and before new
// actions bring the count back up.
void ScriptWindow::Refresh() {
  const auto& actions = recorder_.Actions();
  const ScriptForm shown = Form();
  const std::int16_t base = ScriptBase(actions, header_().base);
  // Appends the new actions; starts again after a clear, another form, or
  // the first action that fixes the script's port.
  if (actions.size() < rendered_ || shown != rendered_form_ || base != rendered_base_ ||
      rendered_ == 0) {
    lines->setPlainText(QString::fromStdString(ScriptHead(shown, header_(), base)));
    rendered_ = 0;
    // Emptied together with rendered_: the loop below collects the gaps of every action again, and
    // old ones left here would be counted twice.
    gaps_.clear();
    rendered_form_ = shown;
    rendered_base_ = base;
  }
  QString added;
  for (; rendered_ < actions.size(); ++rendered_) {
    added += QString::fromStdString(ActionText(shown, actions[rendered_], base));
    for (auto& gap : ActionGaps(shown, actions[rendered_], base)) gaps_.push_back(std::move(gap));
  }
  if (!added.isEmpty()) {
    added.chop(1);  // appendPlainText starts a line of its own
    lines->appendPlainText(added);
  }
  cmdRecord->setEnabled(!recorder_.Recording());
  cmdStop->setEnabled(recorder_.Recording());
  QString text = QString("%1 - %2 action(s), %3 line(s) that send")
                     .arg(recorder_.Recording() ? "Recording" : "Stopped")
                     .arg(actions.size())
                     .arg(recorder_.CommandCount());
  if (!gaps_.empty())
    text += ". Not repeated by the script: " + QString::fromStdString(gaps_.front());
  // Only the first gap is spelled out: with three, the note ends in "and 2 more".
  if (gaps_.size() > 1) text += QString(" and %1 more").arg(gaps_.size() - 1);
  note->setText(text);
}

// This handler and the next two only change the recorder; the view, the note and the enabled
// buttons follow through Refresh.
void ScriptWindow::cmdRecord_Click() {
  recorder_.Start();
}
void ScriptWindow::cmdStop_Click() {
  recorder_.Stop();
}
void ScriptWindow::cmdClear_Click() {
  recorder_.Clear();
}

void ScriptWindow::ShowResults(const QString& text) {
  resultsTitle->show();
  results->show();
  results->setPlainText(text);
}

// A copy does not count as a save: MarkSaved is not called, so LetGo still asks about the
// recording.
void ScriptWindow::cmdCopy_Click() {
  QGuiApplication::clipboard()->setText(Text());
}

bool ScriptWindow::LetGo(const QString& going) {
  if (!recorder_.Unsaved()) return true;
  const QString text = QString(
                           "The script recording (%1 action(s)) has not been saved. Save it "
                           "before %2?")
                           .arg(recorder_.Actions().size())
                           .arg(going);
  const UnsavedAnswer answer = ask_ ? ask_(this, text) : UnsavedAnswer::Discard;
  if (answer == UnsavedAnswer::Cancel) return false;
  // False when the file dialog is cancelled or the write fails, so the caller stays open and the
  // recording is kept.
  if (answer == UnsavedAnswer::Save) return SaveAs();
  recorder_.Stop();
  recorder_.Clear();
  return true;
}

void ScriptWindow::closeEvent(QCloseEvent* event) {
  if (!LetGo("closing the recorder")) {
    event->ignore();
    return;
  }
  // Needed because LetGo stops the recorder only on Discard; with nothing unsaved, or after a
  // save, it returns true with recording still on.
  recorder_.Stop();
  SideWindow::closeEvent(event);
}

bool ScriptWindow::SaveAs() {
  const bool python = Form() == ScriptForm::Python;
  const auto path = chooser_.Choose(this, {FileRequest::Mode::Save, "script", "Save Script",
                                           python ? kPythonFilter : QString(kCtlScriptFilter),
                                           python ? "qv4183.py" : "qv4183.qvs"});
  if (!path) return false;
  // Made executable when new, so that it runs as it is.
  ReplacementFile file(path->toStdString(), 0777);
  // A failure to open skips the commit, and both kinds of failure take their message from
  // file.Error().
  if (file.Error().Failed() || !file.Commit(Text().toStdString())) {
    if (warn_) {
      warn_("Save Script",
            "Cannot save the script to \"" + *path + "\": " +
                QString::fromStdString(file.Error().message) + ". The file was left as it was.",
            this);
    }
    return false;
  }
  // Only after the commit: marked earlier, a recording whose write failed would be let go without
  // a question.
  recorder_.MarkSaved();
  // Gaps do not make the save fail: the file is written, the warning lists them all, and the
  // result is still true.
  const auto gaps = ScriptGaps(Form(), recorder_.Actions(), header_().base);
  if (!gaps.empty() && warn_) {
    QString text =
        "Saved \"" + *path + "\", but running it does not send all that the recording sent:";
    for (const auto& gap : gaps) text += "\n" + QString::fromStdString(gap);
    warn_("Save Script", text, this);
  }
  // Stays until the next Refresh, which writes the counts over it.
  note->setText("Saved \"" + *path + "\".");
  return true;
}

}  // namespace qv::panel
