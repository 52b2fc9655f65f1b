// A recording is never lost or cut unseen: quitting or closing the recorder
// asks to save what is not saved, the status line and the menu say whether
// a recording runs, and what ran while it was stopped is marked in the script.

#include <QPlainTextEdit>
#include <QTest>

#include "script_fixture.h"

namespace qv {
namespace {

using panel::UnsavedAnswer;
using test::Click;

class RecordingState : public test::ScriptTest {
 protected:
  void RecordOneAction() {
    OpenTraced();
    window->show();
    StartRecording();
    Click(window->cmdSWReset);
    ASSERT_TRUE(window->recorder.Unsaved());
  }
  // The quit shortcut, as a user quits, in the main window.
  bool Quit() {
    window->raise();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
    window->cmdSWReset->setFocus(Qt::TabFocusReason);
    QTest::keySequence(window->cmdSWReset, panel::QuitShortcut());
    QApplication::processEvents();
    return !window->isVisible();
  }
};

TEST_F(RecordingState, QuittingOrClosingTheRecorderAsksToSaveWhatIsNotSaved) {
  struct Case {
    const char* what;
    bool quit;  // Ctrl+Q in the main window; else the recorder's own close
    std::optional<UnsavedAnswer> answer;
    bool chosen_file;  // Save's dialog gives a file (else it is cancelled)
    bool closes, saved, kept;
  };
  const Case cases[] = {
      {"quit, Cancel", true, UnsavedAnswer::Cancel, false, false, false, true},
      {"quit, Save", true, UnsavedAnswer::Save, true, true, true, true},
      {"quit, Save then Cancel in the file dialog", true, UnsavedAnswer::Save, false, false, false,
       true},
      {"quit, Discard", true, UnsavedAnswer::Discard, false, true, false, false},
      {"recorder closed, Cancel", false, UnsavedAnswer::Cancel, false, false, false, true},
      {"recorder closed, Save", false, UnsavedAnswer::Save, true, true, true, true},
      {"recorder closed, Discard", false, UnsavedAnswer::Discard, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordOneAction();
    unsaved_asked.clear();
    unsaved_answers.clear();
    if (c.answer) unsaved_answers.push_back(*c.answer);
    const auto file = dir / "on-close.qvs";
    std::filesystem::remove(file);
    config_answers = {c.chosen_file ? QString::fromStdString(file.string()) : QString()};
    bool closed;
    if (c.quit) {
      closed = Quit();
    } else {
      closed = window->scriptWindow->close();
    }
    ASSERT_EQ(unsaved_asked.size(), 1);
    EXPECT_TRUE(unsaved_asked[0].contains("has not been saved")) << unsaved_asked[0].toStdString();
    EXPECT_EQ(closed, c.closes);
    if (!c.quit) {
      EXPECT_TRUE(window->isVisible()) << "the main window stays";
    }
    EXPECT_EQ(std::filesystem::exists(file), c.saved);
    if (c.saved) {
      EXPECT_NE(test::ReadFile(file).find("\nsw-reset\n"), std::string::npos);
    }
    EXPECT_EQ(!window->recorder.Actions().empty(), c.kept);
    // The recorder closed or the recording discarded ends it; else it goes on.
    const bool recorder_gone = c.closes && (!c.quit || c.answer == UnsavedAnswer::Discard);
    EXPECT_EQ(window->recorder.Recording(), !recorder_gone);
    EXPECT_EQ(window->mnuRecordScript->isChecked(), !recorder_gone);
    EXPECT_EQ(window->recordingNote->isVisibleTo(window.get()), !recorder_gone);
  }
}

TEST_F(RecordingState, NothingUnsavedClosesWithoutAQuestion) {
  RecordOneAction();
  config_answers = {QString::fromStdString((dir / "saved.qvs").string())};
  Click(window->scriptWindow->cmdSaveAs);
  EXPECT_FALSE(window->recorder.Unsaved());
  window->mnuSpiLog->trigger();  // opening a window sends nothing: nothing to lose
  EXPECT_FALSE(window->recorder.Unsaved());
  EXPECT_TRUE(Quit());
  EXPECT_TRUE(unsaved_asked.isEmpty()) << unsaved_asked.join("\n").toStdString();
}

TEST_F(RecordingState, WhatRanWhileTheRecorderWasClosedIsMarkedWhenItRecordsAgain) {
  RecordOneAction();
  EXPECT_EQ(window->recordingNote->text(), "Recording script: 1 action(s)");
  config_answers = {QString::fromStdString((dir / "first.qvs").string())};
  unsaved_answers = {UnsavedAnswer::Save};
  ASSERT_TRUE(window->scriptWindow->close());
  EXPECT_FALSE(window->recorder.Recording()) << "no recording goes on unseen";
  EXPECT_FALSE(window->recordingNote->isVisibleTo(window.get()));

  Click(window->cmdHWReset);
  window->mnuRecordScript->trigger();
  ASSERT_TRUE(window->scriptWindow->isVisible()) << "recording again shows the recorder";
  ASSERT_TRUE(window->recorder.Recording());
  Click(window->cmdSWReset);
  const QString text = window->scriptWindow->lines->toPlainText();
  EXPECT_TRUE(
      text.contains("# Record Script (not repeated: 1 action(s) ran while the recording "
                    "was stopped and are not in this script)\n# Main window > SW Reset"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("hw-reset")) << text.toStdString();

  // Record Script while it records stops it, in view.
  window->scriptWindow->hide();
  window->mnuRecordScript->trigger();
  EXPECT_FALSE(window->recorder.Recording());
  EXPECT_TRUE(window->scriptWindow->isVisible());
  EXPECT_FALSE(window->mnuRecordScript->isChecked());

  // The gap stays in the saved script, and Save As says so.
  messages.clear();
  config_answers = {QString::fromStdString((dir / "second.qvs").string())};
  Click(window->scriptWindow->cmdSaveAs);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("ran while the recording was stopped"))
      << messages[0].toStdString();
}

}  // namespace
}  // namespace qv
