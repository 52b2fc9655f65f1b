#pragma once
// A window on the simulated chip with a trace, for recording and running
// scripts: clicks (through the X server under Xvfb, synthesized offscreen),
// the trace's operations after the start-up write, and the programs that
// replay a saved script.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/port_op.h"
#include "panel_fixture.h"
#include "support/temp_files.h"
#include "taps/tap.h"

namespace qv::test {

namespace fs = std::filesystem;

// Real mouse clicks through the X server when the platform is xcb (under
// Xvfb) and xdotool is there; synthesized mouse events otherwise.
inline bool RealClicks() {
  static const bool real = QGuiApplication::platformName() == "xcb" &&
                           !QStandardPaths::findExecutable("xdotool").isEmpty();
  return real;
}

inline void Click(QAbstractButton* button) {
  ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
  if (!RealClicks()) {
    QTest::mouseClick(button, Qt::LeftButton);
    return;
  }
  QWidget* top = button->window();
  top->show();
  top->raise();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
  // A round trip to the X server: the raise is done before xdotool's click comes.
  QGuiApplication::sync();
  bool clicked = false;
  QObject guard;
  QObject::connect(button, &QAbstractButton::clicked, &guard, [&] { clicked = true; });
  const QPoint at = button->mapToGlobal(button->rect().center());
  QProcess xdotool;
  // --delay 0: xdotool otherwise waits 100 ms after the click, for a repeat that never comes.
  xdotool.start("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                            "--delay", "0", "1"});
  QElapsedTimer waited;
  waited.start();
  while (!clicked && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  xdotool.waitForFinished(5000);
  QWidget* under = QApplication::widgetAt(at);
  ASSERT_TRUE(clicked) << "the X server's click did not reach \"" << button->text().toStdString()
                       << "\" at " << at.x() << "," << at.y() << " in "
                       << top->windowTitle().toStdString() << " " << top->geometry().x() << ","
                       << top->geometry().y() << " " << top->geometry().width() << "x"
                       << top->geometry().height() << "; there: "
                       << (under ? under->window()->windowTitle().toStdString()
                                 : std::string("nothing"));
}

// The operations of a trace, the window's start-up write left out.
inline std::vector<PortOp> OpsAfterStartUp(const fs::path& trace) {
  std::ifstream in(trace);
  std::vector<PortOp> ops;
  bool start_up = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# action: ", 0) == 0) start_up = line == "# action: start-up";
    if (start_up) continue;
    if (auto op = ParsePortOp(line)) ops.push_back(*op);
  }
  return ops;
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs a program for at most two minutes.
inline ProgramRun RunProgram(const QString& program, const QStringList& args,
                             const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  ProgramRun run;
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    run.err = "did not finish in two minutes";
    return run;
  }
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString() + process.errorString().toStdString();
  return run;
}

// Presses the window's Cancel after `writes` port writes of an action.
class CancelAfter : public Tap {
 public:
  CancelAfter(int writes, QAbstractButton* cancel) : left_(writes), cancel_(cancel) {}

 protected:
  void Record(const PortOp& op) override {
    if (op.kind == PortOp::Kind::Out && left_ > 0 && --left_ == 0) cancel_->click();
  }

 private:
  int left_;
  QAbstractButton* cancel_;
};

class ScriptTest : public PanelTest {
 protected:
  // Actions pass a short delay: the scripts say it at the top, and the
  // replays pass it too.
  static constexpr std::int16_t kDelay = 3;

  void OpenTraced() {
    SessionOptions options;
    options.trace_path = trace.string();
    options.delay = kDelay;
    Open(Board::Simulated, options);
    if (std::getenv("QV4183_REAL_CLICKS")) {
      ASSERT_TRUE(RealClicks()) << "under Xvfb the clicks go through the X server";
    }
    if (RealClicks()) {
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
  }
  // Closes the window and its session, so the trace is whole.
  std::vector<PortOp> ClickedOps() {
    window.reset();
    EXPECT_EQ(session->Close().message, "");
    return OpsAfterStartUp(trace);
  }
  void StartRecording() {
    window->mnuRecordScript->trigger();
    ASSERT_NE(window->scriptWindow, nullptr);
    ASSERT_TRUE(window->recorder.Recording());
    // With no window manager to raise a window clicked, the windows beside
    // the main one may cover each other: the script window goes below it.
    if (RealClicks()) window->scriptWindow->move(0, window->frameGeometry().bottom() + 40);
  }
  // Stops the recording and saves it in `form` (0 qv4183ctl, 1 Python).
  void StopAndSave(int form, const fs::path& path) {
    Click(window->scriptWindow->cmdStop);
    EXPECT_FALSE(window->recorder.Recording());
    window->scriptWindow->form->setCurrentIndex(form);
    config_answers = {QString::fromStdString(path.string())};
    Click(window->scriptWindow->cmdSaveAs);
  }
  // The programs find qv4183ctl and the module as an installed system would.
  static QProcessEnvironment ReplayEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QFileInfo(QV_CTL_BINARY).absolutePath() + ":" + env.value("PATH"));
#ifdef QV_PYTHON_PATH
    env.insert("PYTHONPATH", QV_PYTHON_PATH);
#endif
    return env;
  }

  TempDir dir;
  fs::path trace = dir / "clicks.trace";
};

}  // namespace qv::test
