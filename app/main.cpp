// qv4183-panel: the control panel window.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/panel_options.h"
#include "panel/form4183spi.h"
#include "panel/panel_settings.h"
#include "remote/remote_runner.h"
#include "session/port_session.h"
#include "session/sim_state_file.h"
#include "session/sim_state_turns.h"

namespace {

// On stderr, and in a message box for a user who started the panel from a menu.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qv4183-panel: %s\n", message.c_str());
  QMessageBox::critical(nullptr, "QV4183 SPI", QString::fromStdString(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Everything is checked before the toolkit looks for a display: a usage
  // error is one with or without a display, and --help needs none.
  qv::app::PanelOptions options;
  if (const std::string error = qv::app::ParsePanelOptions({argv + 1, argv + argc}, options);
      !error.empty()) {
    std::fprintf(stderr, "qv4183-panel: %s\nTry 'qv4183-panel --help' for the options.\n",
                 error.c_str());
    return 2;
  }
  if (options.help || options.version) {
    if (options.help) {
      std::fputs(qv::app::PanelHelp().c_str(), stdout);
    } else {
      std::printf("qv4183-panel %s\n", QV_VERSION);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  QApplication app(argc, argv);  // takes the toolkit's own options out of argv
  QApplication::setApplicationName("qv4183-panel");
  QApplication::setApplicationVersion(QV_VERSION);
  QApplication::setOrganizationName("qv4183");

  if (!options.sim_state.empty()) {
    const qv::SimStateFile probe(options.sim_state, [](const std::string& note) {
      std::fprintf(stderr, "qv4183-panel: %s\n", note.c_str());
    });  // readable, and lockable
    if (probe.Error().Failed()) return Fail(probe.Error().message);
  }
  // A board server's board: the window's session replays what its actions sent there.
  std::unique_ptr<qv::BoardRunner> runner;
  try {
    runner = qv::OpenBoardRunner(options.program.session, options.remote.remote);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  qv::PortSession* session = &runner->Session();
  std::unique_ptr<qv::SimStateTurns> turns;
  if (!options.sim_state.empty()) {
    turns = std::make_unique<qv::SimStateTurns>(*session, options.sim_state);
    session->AddObserver(turns.get());
  }
  qv::panel::PanelSettings settings;
  int status = 0;
  {
    qv::panel::Form4183SPI window(*runner, qv::panel::DialogPrompts(), {options.port, &settings});
    window.show();
    if (options.file) {
      QTimer::singleShot(0, &window, [&window, file = QString::fromStdString(*options.file)] {
        window.OpenFile(file);
      });
    }
    status = app.exec();
  }
  if (turns) session->RemoveObserver(turns.get());
  if (const qv::Failure closing = session->Close(); closing.Failed()) return Fail(closing.message);
  if (const qv::Failure fault = turns ? turns->Fault() : qv::Failure(); fault.Failed())
    return Fail(fault.message);
  return status;
}
