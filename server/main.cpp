// qv4183-server: one board, served to SCPI clients over TCP.

#include <arpa/inet.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "remote/net_address.h"
#include "server/advertiser.h"
#include "server/board_commands.h"
#include "server/board_service.h"
#include "server/http_door.h"
#include "server/journal_log.h"
#include "server/ops_feed.h"
#include "server/server_options.h"
#include "server/service_notice.h"
#include "server/vxi11_door.h"
#include "server/web_hosts.h"
#include "session/sim_state_file.h"

namespace {

// The signal handler takes no context, so it finds the server here. Null except from just before
// the handlers are installed until Run has returned.
qv::server::BoardServer* running = nullptr;
bool to_journal = false;

extern "C" void OnStopSignal(int) {
  if (running) running->Stop();
}

// A failure that ends the server: an error in the journal.
int Fail(const std::string& error, int status = 1) {
  // SD_ERR is the "<3>" prefix that JournalLog reads and takes off again; on a terminal it would
  // only be noise, so it is left out there.
  std::cerr << (to_journal ? SD_ERR : "") << "qv4183-server: " << error << std::endl;
  return status;
}

// The port of "127.0.0.1:5025" or "[::1]:5025".
std::uint16_t ServedPort(const std::string& address) {
  // The last colon is the one before the port, since an IPv6 address has colons of its own:
  // "[::1]:5025" gives 5025.
  return static_cast<std::uint16_t>(std::stoul(address.substr(address.rfind(':') + 1)));
}

// The VXI-11 door at the address the raw socket listens on; empty when it serves.
std::string StartVxi11(const qv::server::ServerOptions& options, qv::server::BoardServer& server,
                       std::unique_ptr<qv::server::Vxi11Door>& door) {
  using namespace qv::server;
  qv::HostPort where;
  qv::ParseHostPort(options.config.listen, std::nullopt, where);
  Vxi11Config config;
  // The parsed address goes straight into the config, so an IPv6 address or a name such as
  // "localhost" ends here with the reason.
  if (::inet_pton(AF_INET, where.host.c_str(), &config.host) != 1) {
    return "VXI-11 is off: it needs an IPv4 --listen address, not " + where.host;
  }
  config.max_recv = options.config.limits.message_bytes;
  config.connections = options.config.limits.clients;
  config.idle = options.config.limits.idle;
  config.stranger = options.config.limits.secret;
  door = std::make_unique<Vxi11Door>(server, std::cerr, config);
  // The door is added to the server only once it has started; on failure it is reset, and main
  // reads the null pointer as "no VXI-11" in the site facts and the advertised services.
  if (std::string off = door->Start(); !off.empty()) {
    door.reset();
    return off;
  }
  server.AddDoor(*door);
  return {};
}

// Whether the raw socket listens on a loopback address only.
bool LoopbackOnly(const std::string& listen) {
  qv::HostPort where;
  qv::ParseHostPort(listen, std::nullopt, where);
  sockaddr_storage address{};
  // Both pointers view the same storage. The family is written only after a parse has succeeded,
  // and IsLoopback gets it together with the address.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, where.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else if (::inet_pton(AF_INET6, where.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
  } else {
    return where.host == "localhost";
  }
  return qv::IsLoopback(reinterpret_cast<const sockaddr*>(&address));
}

std::string HostName() {
  // One byte more than gethostname may fill, all zeros, so a name cut short still ends in a
  // terminator.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv::server;
  // Set before anything can fail, because Fail and the warnings below choose their prefix by it.
  to_journal = IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
  JournalLog journal(SystemJournal());
  // Declared after `journal`, so it is destroyed first: std::cerr has its old buffer back before
  // the JournalLog goes away, on every return from main.
  struct Restore {
    std::streambuf* old;
    ~Restore() { std::cerr.rdbuf(old); }
  } restore{to_journal ? std::cerr.rdbuf(&journal) : std::cerr.rdbuf()};
  ServerOptions options;
  if (const std::string error = ParseServerOptions({argv + 1, argv + argc}, options);
      !error.empty()) {
    // Status 2 marks a wrong command line; the other failures use 1.
    return Fail(error + "\nusage: qv4183-server [OPTIONS] (see --help)", 2);
  }
  if (options.help) {
    std::cout << ServerHelp();
    // The flush shows whether the text really got out, so a full disk or a closed output gives
    // status 1.
    return std::cout.flush() ? 0 : 1;
  }
  if (options.version) {
    std::cout << "qv4183-server " << QV_VERSION << "\n";
    return std::cout.flush() ? 0 : 1;
  }
  // Read after --help and --version, which therefore work even when the secret cannot be read.
  if (const std::string error = ReadServerSecret(options); !error.empty()) return Fail(error);
  // Writing to a connection the peer has closed would otherwise end the whole process; ignored,
  // the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<BoardService> board;
  try {
    board = std::make_unique<BoardService>(options.session, options.base);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (const qv::Failure error = board->Open(); error.Failed()) return Fail(error.message);
  // The simulated chip kept across runs: its file stays locked while the server runs.
  std::optional<qv::SimStateFile> state;
  if (!options.sim_state.empty()) {
    state.emplace(options.sim_state, [](const std::string& note) {
      std::cerr << "qv4183-server: " << note << std::endl;
    });
    if (state->Error().Failed()) return Fail(state->Error().message);
    // Saved state is put back only into a simulated chip, and before the server listens, so no
    // client sees the chip without it.
    if (state->Loaded() && board->Session().Simulation())
      board->Session().Simulation()->Chip().Restore(*state->Loaded());
  }
  // The lambda keeps a reference to `board`, which is declared earlier and so outlives the server.
  BoardServer server(options.config, std::cerr,
                     [&board](BoardServer& s) { return BoardCommands(s, *board); });
  // The port operations for the web pages, decoded only while a page listens.
  OpsFeed ops;
  board->Session().AddObserver(&ops);
  // Takes the observer off on every way out of main. Declared after `ops` and `board`, it runs
  // while both still exist.
  struct Unobserve {
    BoardService& board;
    OpsFeed& ops;
    ~Unobserve() { board.Session().RemoveObserver(&ops); }
  } unobserve{*board, ops};
  // Operations are recorded into the client's own list only while that client has capture on; a
  // null client or capture off passes null to the board.
  server.OnMessage([&board](ClientInfo* client) {
    board->CaptureInto(client && client->capture ? &client->operations : nullptr);
  });
  // Must come before the web and advertising setup, which read the served port from
  // server.Address().
  if (const std::string error = server.Listen(); !error.empty()) return Fail(error);
  std::unique_ptr<Vxi11Door> vxi11;
  if (options.vxi11) {
    // Without it the other doors still serve: the line says why.
    if (const std::string off = StartVxi11(options, server, vxi11); !off.empty()) {
      std::cerr << (to_journal ? SD_WARNING : "") << "qv4183-server: " << off << std::endl;
    }
  }
  // Qt's HTTP server needs an application object; its loop runs on the door's thread.
  int qt_argc = 1;
  // QCoreApplication keeps references to argc and argv, so both are locals of main that outlive
  // `qt`. `http` is declared after `qt` and is destroyed before it.
  char* qt_argv[] = {argv[0], nullptr};
  std::optional<QCoreApplication> qt;
  std::unique_ptr<HttpDoor> http;
  if (options.http) {
    qt.emplace(qt_argc, qt_argv);
    // The WebSocket handshake's Server header: qv4183-server/VERSION.
    QCoreApplication::setApplicationName("qv4183-server");
    QCoreApplication::setApplicationVersion(QV_VERSION);
    qv::HostPort where;
    qv::ParseHostPort(options.config.listen, std::nullopt, where);
    // Without a host of its own, the web door uses the one from --listen.
    if (!options.http_host.empty()) where.host = options.http_host;
    // LoopbackOnly parses HOST:PORT, so an IPv6 host needs brackets: "::1" becomes "[::1]:0". The
    // port 0 is only a filler for the parser.
    const std::string bracketed =
        where.host.find(':') != std::string::npos ? "[" + where.host + "]" : where.host;
    // Beyond loopback the panel is served only with a secret; this ends the start rather than just
    // leaving the web door out.
    if (!LoopbackOnly(bracketed + ":0") && !options.config.secret) {
      return Fail("--http " + where.host +
                  " is not a loopback address: give --secret-file, which the panel then asks for");
    }
    WebSettings web;
    web.secret = options.config.secret;
    web.cert_file = options.http_cert;
    web.key_file = options.http_key;
    web.message_bytes = options.config.limits.message_bytes;
    web.limits.sockets = options.config.limits.clients;
    web.journal = &server.Journal();
    web.ops = &ops;
    web.allowed_at = [&server](const std::string& source) {
      return server.SecretAllowedAt(source);
    };
    web.failed = [&server](const std::string& source) { return server.SecretFailed(source); };
    web.clock = options.config.clock;
    // The same condition that decides below whether to advertise; names given on the command line
    // are added after the machine's own.
    web.hosts = MachineNames(options.advertise.value_or(!LoopbackOnly(options.config.listen)));
    web.hosts.insert(web.hosts.end(), options.http_names.begin(), options.http_names.end());
    SiteFacts facts;
    facts.hostname = HostName();
    facts.board = board->Session().Describe();
    facts.scpi_port = ServedPort(server.Address());
    facts.vxi11 = vxi11 != nullptr;
    facts.secret = options.config.secret.has_value();
    http = std::make_unique<HttpDoor>(
        server, std::cerr, facts, [&server] { return server.LockOwner(); }, std::move(web));
    if (const std::string off = http->Start(where.host, *options.http); !off.empty()) {
      // A certificate or key that cannot be used ends the start: https was asked for.
      if (!options.http_cert.empty() && off.rfind("--http-", 0) == 0) return Fail(off);
      std::cerr << (to_journal ? SD_WARNING : "") << "qv4183-server: " << off << std::endl;
      http.reset();
    } else {
      server.AddDoor(*http);
      // Registered only after a successful start, so the raw pointer never refers to the door that
      // the other branch resets.
      server.OnLockChange(
          [door = http.get()](const std::string& holder) { door->LockChanged(holder); });
    }
  }
  // A loopback-only server is advertised only when asked: nobody else can reach it.
  std::unique_ptr<Advertiser> advertiser;
  if (options.advertise.value_or(!LoopbackOnly(options.config.listen))) {
    std::vector<AdvertisedService> services{{"_scpi-raw._tcp", ServedPort(server.Address())}};
    if (vxi11) services.push_back({"_vxi-11._tcp", 111});
    // Listed only when the web door started, with the port it reports rather than the one asked
    // for.
    if (http) {
      services.push_back({"_lxi._tcp", http->Port()});
      services.push_back({"_http._tcp", http->Port()});
    }
    const std::string name = options.service_name.empty()
                                 ? DefaultServiceName(Identity(), HostName())
                                 : options.service_name;
    qv::HostPort where;
    qv::ParseHostPort(options.config.listen, std::nullopt, where);
    advertiser = std::make_unique<Advertiser>(std::cerr, name, Identity(), std::move(services),
                                              ScopeOf(where.host));
    if (const std::string off = advertiser->Start(); !off.empty()) {
      std::cerr << (to_journal ? SD_WARNING : "") << "qv4183-server: " << off << std::endl;
      advertiser.reset();
    }
  }
  std::cerr << "qv4183-server: serving " << board->Session().Describe() << std::endl;
  // Set before the handlers are installed, so the first signal they catch already finds a server
  // to stop.
  running = &server;
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);
  // Sent once the listening socket is open and the handlers are in place, just before Run blocks.
  NoticeReady("serving " + board->Session().Describe() + " on " + server.Address());
  server.Run();
  NoticeStopping();
  // Cleared before the teardown: a signal arriving during the save or the close finds null and
  // does nothing.
  running = nullptr;
  // Saved after Run has returned and before the board is closed. A failed save ends with status 1.
  if (state && board->Session().Simulation() &&
      !state->Save(board->Session().Simulation()->Chip().State()))
    return Fail(state->Error().message);
  std::cerr << "qv4183-server: stopped" << std::endl;
  if (const qv::Failure closing = board->Close(); closing.Failed()) return Fail(closing.message);
  return 0;
}
