/*
 * Finds the panel's manual page near the program, has the man command turn it into plain text, and
 * shows the result in a read-only box. The window's constructor runs these steps once, in that
 * order. An empty path from the search makes man look the page up by name, and a failed run yields
 * a message that takes the place of the page.
 */
#include "panel/manual_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QVBoxLayout>

#include "panel/controls.h"

namespace qv::panel {

QString ManualPagePath(const QString& program_dir) {
  const QDir dir(program_dir);
  for (const char* relative :
       {"../share/man/man1/qv4183-panel.1.gz", "../dist/qv4183-panel.1.gz"}) {
    // From /usr/bin the first candidate becomes /usr/share/man/man1/qv4183-panel.1.gz.
    const QString path = QDir::cleanPath(dir.filePath(relative));
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

QString FormattedManual(const QString& page) {
  QProcess man;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MANWIDTH", "80");
  // Set in the user's environment, this would make man keep its formatting characters even in
  // piped output.
  env.remove("MAN_KEEP_FORMATTING");
  man.setProcessEnvironment(env);
  // Not a terminal: man leaves out the pager and the bold overstrikes.
  man.start("man", page.isEmpty() ? QStringList{"qv4183-panel"} : QStringList{"-l", page});
  // Holds the caller for up to ten seconds; a man that did not start, ran too long, crashed or
  // returned nonzero ends up here.
  if (!man.waitForFinished(10000) || man.exitStatus() != QProcess::NormalExit ||
      man.exitCode() != 0) {
    man.kill();
    return QString("The manual could not be shown: man %1 (%2).\n%3")
        .arg(page.isEmpty() ? "qv4183-panel" : "-l " + page, man.errorString(),
             QString::fromLocal8Bit(man.readAllStandardError()));
  }
  return QString::fromUtf8(man.readAllStandardOutput());
}

ManualWindow::ManualWindow(QWidget* owner) : SideWindow(owner, "manual", QSize(680, 600)) {
  setWindowTitle("QV4183 Panel Manual");
  text = new QPlainTextEdit(this);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Explain(text, "Manual", "The qv4183-panel(1) manual page.");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  SetUpKeys();
  text->setPlainText(FormattedManual(ManualPagePath(QCoreApplication::applicationDirPath())));
}

}  // namespace qv::panel
