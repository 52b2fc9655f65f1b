// qv4183-panel: the control panel window.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

#include "panel/form4183spi.h"
#include "session/port_session.h"
#include "session/program_options.h"

namespace {

constexpr const char* kUsage =
    "usage: qv4183-panel [--simulate] [--device /dev/parportN] [--trace FILE] [--vcd FILE] [--delay N]\n";

void Help() {
  std::printf("%s\nControl panel for the QV4183 DAC evaluation board on a parallel port.\n"
              "By default LPT1 (0x378) is driven through Linux ppdev.\n\nOptions:\n%s"
              "  -h, --help          this text\n  -V, --version       the version\n",
              kUsage, qv::SessionOptionsHelp().c_str());
}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

// On stderr, and in a message box for a user who started the panel from a menu.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qv4183-panel: %s\n", message.c_str());
  QMessageBox::critical(nullptr, "QV4183 SPI", QString::fromStdString(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered before the toolkit looks for a display.
  {
    const auto args = Arguments(argc, argv);
    qv::ProgramOptions ignored;
    std::string error;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (qv::TakeSessionOption(args, i, ignored, error) != qv::OptionTaken::No) continue;
      if (args[i] == "-h" || args[i] == "--help") {
        Help();
        return std::fflush(stdout) == 0 ? 0 : 1;
      }
      if (args[i] == "-V" || args[i] == "--version") {
        std::printf("qv4183-panel %s\n", QV_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
      }
    }
  }

  QApplication app(argc, argv);  // takes the toolkit's own options out of argv
  QApplication::setApplicationName("qv4183-panel");
  QApplication::setApplicationVersion(QV_VERSION);

  const auto args = Arguments(argc, argv);
  qv::ProgramOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    switch (qv::TakeSessionOption(args, i, options, error)) {
      case qv::OptionTaken::Yes: continue;
      case qv::OptionTaken::Bad: break;
      case qv::OptionTaken::No: error = "unknown option " + args[i]; break;
    }
    std::fprintf(stderr, "qv4183-panel: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (const std::string clash = qv::CheckSessionOptions(options); !clash.empty()) {
    std::fprintf(stderr, "qv4183-panel: %s\n%s", clash.c_str(), kUsage);
    return 2;
  }

  std::unique_ptr<qv::PortSession> session;
  try {
    session = std::make_unique<qv::PortSession>(options.session);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  int status = 0;
  {
    qv::panel::Form4183SPI window(*session);
    window.show();
    status = app.exec();
  }
  if (const std::string closing = session->Close(); !closing.empty()) return Fail(closing);
  return status;
}
