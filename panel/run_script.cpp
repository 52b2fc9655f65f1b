// "Tools" > "Run Script...": a qv4183ctl -f script run in the window, line
// by line, each line one action of the session (so it shows in the SPI log,
// the trace and the waveform), checked whole before the first is sent.

#include <QFileInfo>

#include "panel/form4183spi.h"
#include "session/command_script.h"
#include "session/script_words.h"

namespace qv::panel {
namespace {

constexpr const char* kTitle = "Run Script";

}  // namespace

void Form4183SPI::mnuRunScript_Click() {
  if (const auto chosen = chooser->Choose(
          this, {FileRequest::Mode::Open, "script", kTitle, kCtlScriptFilter, {}})) {
    RunScript(*chosen);
  }
}

void Form4183SPI::RunScript(const QString& path) {
  if (acting_ > 0) {
    if (!Held(kTitle)) ShowStatus(QString("\"") + kTitle + "\" waits: another action is running");
    return;
  }
  // Every line and every file it reads is checked before anything is sent.
  const ParsedChain parsed = ParseScript(path.toStdString());
  if (parsed.failure.Failed()) {
    Warn(kTitle, QString::fromStdString(parsed.failure.message) + ".\n\nNothing was sent.");
    return;
  }
  const QString name = QFileInfo(path).fileName();
  const int count = static_cast<int>(parsed.commands.size());
  const std::string fault_before = session_.Fault().message;
  std::vector<std::string> printed;
  QString stopped_at;  // why the script stopped before its end
  int ran = 0;
  const Step step = BeginLong(kTitle, count);
  ++acting_;  // holds other actions back between the lines too
  for (int i = 0; i < count && stopped_at.isEmpty(); ++i) {
    const Invocation& command = parsed.commands[static_cast<std::size_t>(i)];
    const int line = parsed.lines[static_cast<std::size_t>(i)];
    const QString at = QString("script \"%1\", line %2").arg(path).arg(line);
    if (!step(i, QString("line %1").arg(line))) {
      stopped_at = "Cancelled before line " + QString::number(line) + ".";
      break;
    }
    // A row with steps of its own (an SMEM file) is cancelled between them.
    int done = 0;
    bool cancelled = false;
    ActionIo io = Io();
    io.step = [&](int number) {
      cancelled = !step(i, QString("line %1, step %2").arg(line).arg(number));
      if (!cancelled) ++done;
      return !cancelled;
    };
    const std::string action(command.action->name);
    const QString label =
        QString("%1 line %2: %3").arg(name).arg(line).arg(QString::fromStdString(action));
    // A board server runs the line whole; its operations come back here.
    std::string failed;
    auto run = RunRows(label, {command}, io, {}, &failed);
    if (!run) {
      stopped_at = at + ": " + QString::fromStdString(failed);
      break;
    }
    if (!run->run.sent) {
      stopped_at = at + ": nothing was sent: " + QString::fromStdString(session_.Error().message);
      break;
    }
    ActionValues values = run->values.empty() ? ActionValues{} : std::move(run->values.front());
    ++ran;
    const std::string source = "Script " + name.toStdString() + " > line " + std::to_string(line);
    if (cancelled) {
      recorder.Stopped(source, command, done, PortAddr_);
    } else {
      recorder.Ran(source, {command}, {values}, PortAddr_);
    }
    // A line cancelled part way still left some of its work on the chip.
    if (cancelled) {
      ShowInSideWindows(command, values);
    } else {
      ShowRow(command, values);
    }
    // Each result with its line and the line as written (so with its address).
    const auto words = CanonicalWords(command);
    const auto written = words ? ScriptLine(*words) : std::nullopt;
    const std::string said = "line " + std::to_string(line) + ": " + written.value_or(action);
    for (const auto& text : TextLines(*command.action, values))
      printed.push_back(said + ": " + text);
    for (const auto& text : ErrorLines(*command.action, values))
      printed.push_back(said + ": " + text);
    if (cancelled) {
      stopped_at = "Cancelled in line " + QString::number(line) + " (" +
                   QString::fromStdString(action) + ").";
    } else if (const std::string fault = session_.Fault().message; fault != fault_before) {
      stopped_at = at + ": " + QString::fromStdString(action + ": " + fault);
    } else if (values.outcome != Outcome::Done) {
      const std::string why = values.message.empty() ? "it found differences" : values.message;
      stopped_at = at + ": " + QString::fromStdString(action + ": " + why);
    }
  }
  --acting_;
  EndLong();
  // The results go to the script window, beside the recording, not in a
  // box to dismiss; the status line says how the run ended.
  QString summary = stopped_at.isEmpty()
                        ? QString("\"%1\": all %2 line(s) ran.").arg(name).arg(count)
                        : stopped_at + QString(
                                           "\n%1 of %2 line(s) of \"%3\" ran; the lines "
                                           "after it were not sent.")
                                           .arg(ran)
                                           .arg(count)
                                           .arg(name);
  QString text = summary;
  for (const auto& one : printed) text += "\n" + QString::fromStdString(one);
  ShowScriptWindow();
  scriptWindow->ShowResults(text);
  ShowStatus(stopped_at.isEmpty() ? summary
                                  : QString("\"%1\" stopped: see the script window").arg(name));
}

}  // namespace qv::panel
