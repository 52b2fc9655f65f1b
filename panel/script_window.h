#pragma once
// "Tools" > "Record Script": the lines of the recording as they come, as a
// qv4183ctl -f script or as a Python script; Record and Stop, Clear, Save As
// (through the atomic save, a new file made executable) and Copy.

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "panel/file_chooser.h"
#include "panel/side_window.h"
#include "session/script_recorder.h"
#include "session/script_text.h"

namespace qv::panel {

// What to do with a recording not saved yet when it is about to go.
enum class UnsavedAnswer { Save, Discard, Cancel };
using AskUnsaved = std::function<UnsavedAnswer(QWidget* over, const QString& text)>;
// The question as a dialog, Save first.
UnsavedAnswer AskUnsavedDialog(QWidget* over, const QString& text);

// The file dialogs' filter for qv4183ctl scripts.
inline constexpr const char* kCtlScriptFilter = "qv4183ctl scripts (*.qvs *.txt);;All files (*)";

class ScriptWindow : public SideWindow {
 public:
  // `header` says, when a script is written, who records and on which port;
  // `warn` shows a problem over the window given; `ask` asks about a
  // recording not saved (null: it is discarded).
  ScriptWindow(ScriptRecorder& recorder, std::function<ScriptHeader()> header, FileChooser& chooser,
               std::function<void(const QString& title, const QString& text, QWidget* over)> warn,
               QWidget* owner, AskUnsaved ask = {});

  ScriptForm Form() const;
  // The script as the chosen form writes it.
  QString Text() const;
  // Shows the recording as it stands (the recorder calls this on each change).
  void Refresh();

  void cmdRecord_Click();
  void cmdStop_Click();
  void cmdClear_Click();
  void cmdSaveAs_Click() { SaveAs(); }
  void cmdCopy_Click();
  // What the last Run Script printed, line by line.
  void ShowResults(const QString& text);
  // Asks the file and saves the script; true once it is saved.
  bool SaveAs();
  // Before the recording goes (`going`: "quitting"): asks to save it when it
  // holds something unsaved. False when the user keeps it (Cancel, or a
  // save that did not happen); Discard clears it.
  bool LetGo(const QString& going);

  QComboBox* form;
  QPlainTextEdit* lines;
  QPushButton *cmdRecord, *cmdStop, *cmdClear, *cmdSaveAs, *cmdCopy;
  QLabel* note;
  QLabel* resultsTitle;
  QPlainTextEdit* results;  // of the last Run Script; hidden until one ran

 protected:
  // Closing the window ends the recording, so none goes on unseen.
  void closeEvent(QCloseEvent* event) override;

 private:
  ScriptRecorder& recorder_;
  std::size_t rendered_ = 0;  // the actions the view shows
  ScriptForm rendered_form_ = ScriptForm::Ctl;
  std::int16_t rendered_base_ = 0;
  std::vector<std::string> gaps_;  // of the actions shown
  std::function<ScriptHeader()> header_;
  FileChooser& chooser_;
  std::function<void(const QString&, const QString&, QWidget*)> warn_;
  AskUnsaved ask_;
};

}  // namespace qv::panel
