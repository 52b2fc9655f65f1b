#include "cli/ctl.h"

#include <memory>

#include "cli/ctl_commands.h"
#include "session/port_session.h"
#include "session/program_options.h"

namespace qv::ctl {
namespace {

constexpr const char* kUsage =
    "usage: qv4183ctl [--simulate] [--lpt1 | --lpt2] [--device /dev/parportN]\n"
    "                 [--trace FILE] [--vcd FILE] COMMAND [ARGS] [COMMAND [ARGS] ...]\n";

void Help(std::ostream& out) {
  out << kUsage
      << "\nDrives a QV4183 board on a parallel port, one panel action per command;\n"
         "the commands run in order on one port. Default: LPT1 (0x378) through ppdev.\n\n"
         "Options:\n"
      << SessionOptionsHelp()
      << "  --lpt1, --lpt2      base 0x378 or 0x278\n"
         "  --help, --version\n\n"
         "Commands (numbers are decimal unless marked hex):\n"
      << CommandHelp()
      << "\nExit status: 0 done, 2 usage or input error (nothing sent), 1 port or file error.\n";
}

}  // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         PortBackend* backend) {
  SessionOptions options;
  options.backend = backend;
  std::int16_t base = kLPT1;
  std::size_t i = 0;
  auto usage_error = [&](const std::string& message) {
    err << "qv4183ctl: " << message << "\n" << kUsage;
    return 2;
  };
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    const std::string& option = args[i];
    std::string error;
    switch (TakeSessionOption(args, i, options, error)) {
      case OptionTaken::Yes: continue;
      case OptionTaken::Bad: return usage_error(error);
      case OptionTaken::No: break;
    }
    if (option == "--help") {
      Help(out);
      return 0;
    } else if (option == "--version") {
      out << "qv4183ctl " << QV_VERSION << "\n";
      return 0;
    } else if (option == "--lpt1") {
      base = kLPT1;
    } else if (option == "--lpt2") {
      base = kLPT2;
    } else {
      return usage_error("unknown option " + option);
    }
  }
  if (const std::string clash = CheckSessionOptions(options); !clash.empty()) return usage_error(clash);
  const Parsed parsed = ParseCommands(args, i);
  if (!parsed.error.empty()) return usage_error(parsed.error);

  std::unique_ptr<PortSession> session;
  try {
    session = std::make_unique<PortSession>(options);
  } catch (const std::exception& e) {
    err << "qv4183ctl: " << e.what() << "\n";
    return 1;
  }
  if (!session->Select(base)) {
    err << "qv4183ctl: " << session->Error() << "\n";
    return 1;
  }
  for (const auto& command : parsed.commands) {
    int status = 0;
    const CommandIo io{base, out, err, session->Describe(), std::string("qv4183ctl ") + QV_VERSION};
    const ActionResult result = session->Run(command.name, [&] { status = command.run(io); });
    out.flush();
    if (!result.fault.empty()) {
      err << "qv4183ctl: " << command.name << ": " << result.fault << "\n";
      return 1;
    }
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace qv::ctl
