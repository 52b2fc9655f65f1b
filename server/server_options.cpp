/*
 * Turns the server's command line into a ServerOptions and builds the option table and help text
 * that describe it. ServerOwnOptions holds the rows shown to the user and ServerHelp joins them
 * with the shared ones. ParseServerOptions walks the words with flag names and bounds of its own,
 * so an option's row and its branch have to be changed together. Errors travel as text: an empty
 * string is success, anything else is a message for the user. ReadServerSecret is a separate step
 * for after parsing, since it needs the file name the parser stored.
 */
#include "server/server_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "remote/net_address.h"
#include "remote/secret_file.h"
#include "server/advertiser.h"
#include "session/program_options.h"

namespace qv::server {
namespace {

// A whole number in [low, high], or a number of seconds (decimals allowed).
bool Whole(const std::string& text, long low, long high, long& into) {
  // Digits only, so a sign, a space or a decimal point is refused before std::stol sees it. At
  // most 9 digits keeps the largest input at 999999999, which fits a 32-bit long, so std::stol
  // cannot throw here; the largest bound used below, 16777216, has 8.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // Written even when the number turns out to be out of range, so a caller may use it only after a
  // true result. Leading zeros are harmless: "0080" reads as 80.
  into = std::stol(text);
  return into >= low && into <= high;
}

// Reads the text with strtod and stores whole milliseconds: "0.05" becomes 50 and "1.5" becomes
// 1500. Unlike in Whole, into keeps its old value on failure, so callers can pass a field of the
// limits directly.
bool Seconds(const std::string& text, double low, double high, std::chrono::milliseconds& into) {
  // The character set leaves no way to write a sign, an exponent, hex, inf or nan, all of which
  // strtod would accept.
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  // A leftover character means the text was not one number: "1.2.3" stops at the second dot and a
  // lone "." converts nothing, so both leave end at a dot. The bounds are inclusive and are tested
  // on the value before rounding.
  if (*end || !(s >= low && s <= high)) return false;
  // Rounds to the nearest millisecond instead of cutting off, so a product a hair below a whole
  // number still gives that number; 2.0004 becomes 2000.
  into = std::chrono::milliseconds(std::llround(s * 1000));
  return true;
}

}  // namespace

// A default or range quoted in a row is plain text that nothing compares with the code, so it must
// be kept equal to the bounds checked in ParseServerOptions, as with 256..16777216 for
// --max-message.
std::span<const OptionRow> ServerOwnOptions() {
  // Static storage, because the span returned below only points at the rows and has to stay valid
  // after the call. The manual texts are raw strings, so that their troff escapes need no doubled
  // backslashes.
  static constexpr OptionRow kOwn[] = {
      {.flag = "--listen",
       .metavar = "ADDR:PORT",
       .value = OptionValue::Required,
       .arg = OptionArg::Host,
       .help = "where to listen (default 127.0.0.1:5025; port 0: any free one).\n"
               "An address other than loopback needs --secret-file",
       .programs = kServerProgram,
       .manual = R"(Where to listen, a numeric address: default 127.0.0.1:5025; port 0 takes a
free one (the log names it); an IPv6 address in brackets, [::1]:5025.
An address other than loopback is refused without \fB\-\-secret\-file\fR.)"},
      {.flag = "--secret-file",
       .metavar = "FILE",
       .value = OptionValue::Required,
       .arg = OptionArg::File,
       .help = "the secret every client must send first (SYSTem:PASSword:CENable);\n"
               "FILE must be yours and readable by you only (chmod 600)",
       .programs = kServerProgram,
       .manual = R"(Every client must first send the secret this file holds (one line), with
\fBSYSTem:PASSword:CENable "SECRET"\fR or as a block; until then only that,
\fBSYSTem:ERRor?\fR and the identification \fB*IDN?\fR (published by DNS-SD and
the identification page anyway) are answered, and three messages that fail close the
connection, as does giving nothing for 10 seconds. The file must be a regular
file of this user that nobody else may read or write (chmod 600), and the
secret at least 16 bytes long; make one with
\fB(umask 077; head \-c 24 /dev/urandom | base64 > FILE)\fR. The
secret is compared in constant time and never logged or echoed.
A wrong secret makes its address wait: half a second after the first, twice
as long after each next one, at most 30 seconds, forgotten after ten minutes
without one. While it waits, that address's messages sent before the secret
are held and its new connections closed at once; other addresses are served
as before. \fB\-\-secret\-wait\fR makes the first wait longer.)"},
      {.flag = "--secret-wait",
       .metavar = "S",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "with --secret-file: a wrong secret makes its address wait S seconds\n"
               "first, 0.5..3600 (default 0.5), twice as long after each next one",
       .programs = kServerProgram,
       .manual = R"(With \fB\-\-secret\-file\fR: the first wait of an address after a wrong
secret, S seconds from 0.5 to 3600 (default 0.5); each next wrong secret
doubles it, up to 30 seconds or S when that is longer. It cannot be made
shorter than half a second.)"},
      {.flag = "--vxi11",
       .help = "also serve VXI-11 (TCPIP::HOST::INSTR) at the same address: its\n"
               "core channel on a free port, found through port 111 (the\n"
               "system's rpcbind, else a portmapper of the server's own,\n"
               "which needs CAP_NET_BIND_SERVICE)",
       .programs = kServerProgram,
       .manual = R"(Also serve VXI-11, the protocol of VISA's \fBTCPIP::HOST::INSTR\fR
resources (pyvisa, \fBlxi scpi\fR in its default mode), at the address
\fB\-\-listen\fR gives (IPv4): its core channel on a free port, made known
on port 111 through the system's rpcbind when one runs, else through a
portmapper of the server's own on TCP and UDP port 111 (version 2, which
also answers a broadcast GETPORT, as \fBlxi discover\fR sends, on every
interface for 0.0.0.0, else on the broadcast address of the
\fB\-\-listen\fR address's network). Port 111 needs the capability
CAP_NET_BIND_SERVICE (the installed unit gives it); without it the log says
so in one line and the raw socket serves on. Never run the server as root
for it. Each link to the device \fBinst0\fR is a client of its own, with the
same secret (sent in the same message), lock and limits as a raw-socket
client: \fBdevice_write\fR, \fBdevice_read\fR (END with the last byte of a
response message, the termination character, the io timeout: error 15),
\fBdevice_readstb\fR (the 488.2 status byte), \fBdevice_clear\fR (drops the
link's queued messages, its unfinished input and its unread responses, that
of a message running as it came included),
\fBdevice_lock\fR and \fBdevice_unlock\fR (the one lock, waiting
\fIlock_timeout\fR when the flags ask), \fBdestroy_link\fR (what the link
wrote still runs, as after a raw client's last byte). A connection with no
link that gave the secret (none yet, the portmapper's, an abort channel from
an address with no such link) is closed when the secret's 10 s are up, and
a new connection beyond the limit takes its place. While another client holds the lock a
link's write, read, status, clear, trigger, local and remote answer error 11
(after waiting when the flags ask); \fBdevice_trigger\fR,
\fBdevice_local\fR and \fBdevice_remote\fR do nothing (logged); the
abort channel aborts a link's waiting call; the interrupt channel and
\fBdevice_docmd\fR are not supported (error 8).)"},
      {.flag = "--http",
       .metavar = "[ADDR:]PORT",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "also serve the web pages (at --listen's address unless ADDR is\n"
               "given): a welcome page at /, the LXI identification at\n"
               "/lxi/identification and the panel at /panel/ (port 0: a free\n"
               "one; below 1024 needs CAP_NET_BIND_SERVICE). An address other\n"
               "than loopback needs --secret-file; the panel then asks for it",
       .programs = kServerProgram,
       .manual = R"(Also serve web pages on PORT (0: a free one; the log names it; below
1024 needs CAP_NET_BIND_SERVICE, as LXI's port 80 does), at ADDR or else the
address \fB\-\-listen\fR gives; an address other than loopback needs
\fB\-\-secret\-file\fR, and the panel then asks for the secret. WEB PAGES
says what they are. When the port cannot be had the log says so in one line
and the other doors serve. A request is answered only when its Host names
this server: the address it came in on, \fBlocalhost\fR, \fB127.0.0.1\fR
and \fB[::1]\fR on loopback, the machine's host name (and NAME\fB.local\fR
when advertised), or a name given with \fB\-\-http\-host\fR; each with
the port or none. Any other Host gets 421 Misdirected Request and a log line,
so that a page of another site whose name was pointed at this machine (DNS
rebinding) can neither read the pages nor open the panel's socket.)"},
      {.flag = "--http-host",
       .metavar = "NAME",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "one more host name the web pages answer to (a DNS name of this\n"
               "machine; repeatable); other Host headers get 421",
       .programs = kServerProgram,
       .manual = R"(One more name under which the web pages are reached (a DNS name or alias
of this machine, without the port); give it once per name. Requests whose Host
is not a name of this server (see \fB\-\-http\fR) are refused with 421.)"},
      {.flag = "--http-cert",
       .metavar = "FILE",
       .value = OptionValue::Required,
       .arg = OptionArg::File,
       .help = "serve the web pages over TLS (https) with this PEM certificate\n"
               "(chain); needs --http-key",
       .programs = kServerProgram},
      {.flag = "--http-key",
       .metavar = "FILE",
       .value = OptionValue::Required,
       .arg = OptionArg::File,
       .help = "the PEM private key of --http-cert (unencrypted, chmod 600)",
       .programs = kServerProgram},
      {.flag = "--advertise",
       .help = "advertise the doors over DNS-SD through avahi-daemon (_scpi-raw,\n"
               "_vxi-11, _lxi, _http), even when listening on loopback only",
       .programs = kServerProgram,
       .manual = R"(Advertise the doors over DNS-SD (mDNS) through the machine's avahi-daemon,
or not: \fB_scpi-raw._tcp\fR on the raw port, \fB_vxi-11._tcp\fR on port 111
when VXI-11 serves, \fB_lxi._tcp\fR and \fB_http._tcp\fR on the web pages'
port when they serve, each with the TXT keys txtvers=1, Manufacturer, Model,
SerialNumber and FirmwareVersion as \fB*IDN?\fR answers them; only on the
network interface that holds the \fB\-\-listen\fR address (on every one for
0.0.0.0 or ::), where the doors can be reached. By default a
server listening beyond loopback is advertised and a loopback-only one is
not. Without an avahi-daemon the log says in one line that advertising is
off and every door serves. The services go when the server stops.)"},
      {.flag = "--no-advertise",
       .help = "do not advertise; by default only a server listening beyond\n"
               "loopback is advertised",
       .programs = kServerProgram},
      {.flag = "--service-name",
       .metavar = "NAME",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "the advertised name (default: the model and host name)",
       .programs = kServerProgram,
       .manual = R"(The advertised name, at most 63 bytes (default: the model and the host
name). When another device has it, Avahi's next name ("NAME #2") is taken
and the log says so.)"},
      {.flag = "--lpt1", .help = "serve base 0x378, the default", .programs = kServerProgram},
      {.flag = "--lpt2", .help = "serve base 0x278", .programs = kServerProgram},
      {.flag = "--max-clients",
       .metavar = "N",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "clients at once, 1..1000 (default 16); more are closed at once",
       .programs = kServerProgram,
       .manual = R"(Clients at once, 1 to 1000 (default 16); another is closed at once.)"},
      {.flag = "--max-unauthenticated",
       .metavar = "N",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "with --secret-file: clients without the secret at once, 1..1000\n"
               "(default 10); a new one takes the place of one that waited longest",
       .programs = kServerProgram,
       .manual = R"(With \fB\-\-secret\-file\fR: clients that have not given the secret, at
most N at once, 1 to 1000 (default 10), as sshd's MaxStartups.
A new connection beyond that, or beyond \fB\-\-max\-clients\fR, takes the
place of a client without the secret: the one connected longest from the
address with the most of them.
A client whose message waits for the board keeps its place (it may be giving
the secret), and a client that gave the secret never loses its place to a new
one; with no place to take, the new connection is closed at once.)"},
      {.flag = "--max-unauthenticated-per-address",
       .metavar = "N",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "the same from one address, 1..1000 (default 4)",
       .programs = kServerProgram,
       .manual = R"(The same from one address, 1 to 1000 (default 4); a new connection beyond it
takes the place of one from its own address.)"},
      {.flag = "--max-message",
       .metavar = "N",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "bytes in one program message, 256..16777216 (default 65536);\n"
               "a longer one is dropped whole (-363 Input buffer overrun)",
       .programs = kServerProgram,
       .manual = R"(Bytes in one program message, 256 to 16777216 (default 65536); a longer
message is dropped whole with \-363.)"},
      {.flag = "--idle-timeout",
       .metavar = "S",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "a client silent for S seconds is closed, 1..86400 (default 600)",
       .programs = kServerProgram,
       .manual = R"(A client silent for S seconds is closed, 1 to 86400 (default 600).)"},
      {.flag = "--terminator-timeout",
       .metavar = "S",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "a query left without its newline for S seconds is dropped\n"
               "(-420 Query UNTERMINATED), 0.05..3600 (default 5)",
       .programs = kServerProgram,
       .manual = R"(A query left without its newline for S seconds is dropped with \-420,
0.05 to 3600 (default 5).
Both this and the idle timer stand still while the client's work waits its
turn or runs.)"},
      {.flag = "--message-time",
       .metavar = "S",
       .value = OptionValue::Required,
       .arg = OptionArg::Word,
       .help = "a message may hold the board S seconds, 1..86400 (default 60);\n"
               "its units left then do not run (-200)",
       .programs = kServerProgram,
       .manual = R"(A message may hold the board for S seconds in all, 1 to 86400 (default 60);
the units it has left then do not run, with \-200 naming how many.)"},
      {.flag = "--sim-state",
       .metavar = "FILE",
       .value = OptionValue::Required,
       .arg = OptionArg::File,
       .help = "with --simulate: the chip loaded from FILE at start and saved\n"
               "back when the server stops, so that a restart keeps it",
       .programs = kServerProgram,
       .manual = R"(With \fB\-\-simulate\fR: the simulated chip is loaded from FILE at start (when
it exists) and saved back when the server stops, so that a restart keeps it;
the file stays locked meanwhile, as \fBqv4183ctl \-\-sim\-state\fR locks it.)"},
  };
  return kOwn;
}

// The option list is laid out from the table rows, while the text before and after it is fixed.
// What it promises about stopping, such as the -310 and the 5 s, has to be kept in step with the
// server by hand.
std::string ServerHelp() {
  return std::string(
             "usage: qv4183-server [OPTIONS]\n\n"
             "Serves one QV4183 board to SCPI clients over TCP (IEEE 488.2 messages, one a line):\n"
             "pyvisa's TCPIP::HOST::5025::SOCKET, lxi scpi --raw, qv4183ctl --remote, the panel's\n"
             "--remote and qv4183.Board(remote=...). One unit runs at a time on the board, each\n"
             "whole, the clients' units in turn.\n\n"
             "Options:\n") +
         OptionsHelp(ProgramOptionRows(kServerProgram, ServerOwnOptions())) +
         "\nLog lines go to standard error with the client's address: connections, refusals,\n"
         "the lock, faults. The secret is never logged. Stop with INT, TERM or HUP: the\n"
         "running unit ends and is answered, queued units that need the board are refused\n"
         "(-310), and the server exits within 5 s of that unit's end.\n";
}

// Goes through the words once, then checks the options against each other. It stops at the first
// problem, and by then o already holds what earlier words set, so o is to be used only after an
// empty result. Among the value options handled here a later one replaces an earlier one of the
// same name, except --http-host, which adds to a list.
std::string ParseServerOptions(const std::vector<std::string>& args, ServerOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A reference to the option's own word, so it still names the option if a helper moves i on to
    // a separate value.
    const std::string& arg = args[i];
    // The session options are tried before the server's own; one that is taken but failed ends the
    // parse with its message.
    if (const TakenOption taken = TakeSessionOption(args, i, o.program); taken.taken) {
      if (taken.Failed()) return taken.message;
      continue;
    }
    // --opt VALUE or --opt=VALUE: true when `arg` is `name`, `error` set
    // when its value is missing.
    std::string value, error;
    // Fills value and error for the branch that matched, and that branch has to look at error
    // before it uses value. A name that does not match lets the chain go on to the next one.
    auto takes = [&](const char* name) {
      const TakenOption taken = TakeOptionValue(args, i, name, value);
      // Overwritten by each attempt in the chain, so after a match it holds that option's message
      // alone.
      error = taken.message;
      return taken.taken;
    };
    // Filled by Whole, and fresh for each word, so no number carries over from an earlier option.
    long n = 0;
    // These flags only leave a mark in o and the loop goes on, so a bad word after --help is still
    // reported.
    if (TakeCommonFlag(arg, o.help, o.version, o.base)) {
      continue;
    } else if (arg == "--vxi11") {
      o.vxi11 = true;
    } else if (arg == "--advertise" || arg == "--no-advertise") {
      // Either flag makes the optional hold a value; with neither it stays empty and the listen
      // address decides. With both, the last one wins.
      o.advertise = arg == "--advertise";
    } else if (takes("--service-name")) {
      if (!error.empty()) return error;
      // CheckServiceName returns a message for a name it does not accept, and that message is
      // passed on as it is.
      if (std::string bad = CheckServiceName(value); !bad.empty()) return bad;
      o.service_name = value;
    } else if (takes("--http-host")) {
      if (!error.empty()) return error;
      if (value.empty() || value.find_first_of(" \t/:@[]") != std::string::npos) {
        return "--http-host \"" + value + "\" must be a host name, without a port";
      }
      // Added to the list instead of replacing it, since the option may be given once per name.
      o.http_names.push_back(value);
    } else if (takes("--http-cert")) {
      if (!error.empty()) return error;
      if (value.empty()) return "--http-cert needs a file name";
      o.http_cert = value;
    } else if (takes("--http-key")) {
      if (!error.empty()) return error;
      if (value.empty()) return "--http-key needs a file name";
      o.http_key = value;
    } else if (takes("--http")) {
      if (!error.empty()) return error;
      // With no colon the whole value is the port: "8080" leaves http_host empty and goes straight
      // to the range check below.
      std::string port_text = value;
      o.http_host.clear();
      // The last colon counts, because an IPv6 address has colons of its own and the port comes
      // after them, as in "[::1]:8080".
      if (const auto colon = value.rfind(':'); colon != std::string::npos) {
        qv::HostPort where;
        // Large enough for either family: inet_pton writes 4 bytes for AF_INET and 16 for
        // AF_INET6. The bytes themselves are not used, only whether the text was numeric.
        in6_addr numeric{};
        if (qv::ParseHostPort(value, std::nullopt, where).empty() &&
            (::inet_pton(AF_INET, where.host.c_str(), &numeric) == 1 ||
             ::inet_pton(AF_INET6, where.host.c_str(), &numeric) == 1)) {
          o.http_host = where.host;
          port_text = std::to_string(where.port);
        } else {
          // Nothing is accepted on this path; the text after the last colon only picks the
          // message. "localhost:x" is told about the form and the port range, "localhost:8080"
          // that its address is not numeric.
          port_text = value.substr(colon + 1);
          if (!Whole(port_text, 0, 65535, n))
            return "--http \"" + value + "\" must be [ADDR:]PORT, PORT 0..65535";
          return "--http \"" + value + "\": not a numeric address before the port";
        }
      }
      if (!Whole(port_text, 0, 65535, n))
        return "--http \"" + value + "\" must be [ADDR:]PORT, PORT 0..65535";
      // Range-checked above, so the cast loses nothing. Port 0 is stored too and the optional then
      // holds a value, so the !o.http tests at the end ask whether --http was given, not whether
      // the port is nonzero.
      o.http = static_cast<std::uint16_t>(n);
    } else if (takes("--listen")) {
      if (!error.empty()) return error;
      o.config.listen = value;
    } else if (takes("--sim-state")) {
      if (!error.empty()) return error;
      if (value.empty()) return "--sim-state needs a file name";
      o.sim_state = value;
    } else if (takes("--secret-file")) {
      if (!error.empty()) return error;
      if (value.empty()) return "--secret-file needs a file name";
      // Only the name is kept. The file is read in ReadServerSecret, so parsing does not depend on
      // what the file holds.
      o.secret_file = value;
    } else if (takes("--max-clients")) {
      if (!error.empty()) return error;
      // Zero is refused, so the limit is at least one client; n is positive and the cast to size_t
      // keeps its value.
      if (!Whole(value, 1, 1000, n))
        return "--max-clients \"" + value + "\" must be a number from 1 to 1000";
      o.config.limits.clients = static_cast<std::size_t>(n);
    } else if (takes("--max-unauthenticated")) {
      if (!error.empty()) return error;
      if (!Whole(value, 1, 1000, n))
        return "--max-unauthenticated \"" + value + "\" must be a number from 1 to 1000";
      // A stranger is a client that has not given the secret. This limit counts them over all
      // addresses, strangers_per_source those of one address.
      o.config.limits.strangers = static_cast<std::size_t>(n);
    } else if (takes("--max-unauthenticated-per-address")) {
      if (!error.empty()) return error;
      if (!Whole(value, 1, 1000, n)) {
        return "--max-unauthenticated-per-address \"" + value +
               "\" must be a number from 1 to 1000";
      }
      o.config.limits.strangers_per_source = static_cast<std::size_t>(n);
    } else if (takes("--max-message")) {
      if (!error.empty()) return error;
      // The product is 16777216, the figure in the message; both bounds are allowed.
      if (!Whole(value, 256, 16 * 1024 * 1024, n)) {
        return "--max-message \"" + value + "\" must be a number from 256 to 16777216";
      }
      o.config.limits.message_bytes = static_cast<std::size_t>(n);
    } else if (takes("--idle-timeout")) {
      if (!error.empty()) return error;
      // Seconds writes the limit itself when the value is good, so nothing is assigned afterwards:
      // "600" stores 600000 ms.
      if (!Seconds(value, 1, 86400, o.config.limits.idle)) {
        return "--idle-timeout \"" + value + "\" must be seconds from 1 to 86400";
      }
    } else if (takes("--terminator-timeout")) {
      if (!error.empty()) return error;
      // Fractions matter here: the lowest value, 0.05, is stored as 50 ms.
      if (!Seconds(value, 0.05, 3600, o.config.limits.terminator)) {
        return "--terminator-timeout \"" + value + "\" must be seconds from 0.05 to 3600";
      }
    } else if (takes("--secret-wait")) {
      if (!error.empty()) return error;
      BackoffRules& backoff = o.config.limits.backoff;
      if (!Seconds(value, 0.5, 3600, backoff.first)) {
        return "--secret-wait \"" + value + "\" must be seconds from 0.5 to 3600";
      }
      // Keeps the longest wait at or above the first, or the doubling would start beyond its own
      // cap. With a cap of 30 s, "60" raises it to 60 s, while "5" leaves it at 30 s.
      backoff.longest = std::max(backoff.longest, backoff.first);
    } else if (takes("--message-time")) {
      if (!error.empty()) return error;
      if (!Seconds(value, 1, 86400, o.config.limits.message_time)) {
        return "--message-time \"" + value + "\" must be seconds from 1 to 86400";
      }
    } else {
      // A word without dashes that no branch took as a value ends up here too, as there is no
      // branch for positional arguments.
      return "unknown option " + arg;
    }
  }
  // Help and version skip the checks between options, so "--http-cert FILE --help" still gives the
  // help.
  if (o.help || o.version) return {};
  // Copied only now because any word of the line may set the base, and before the check below,
  // which is given the session through o.program.
  o.session.device_base = o.base;
  if (const Failure clash = CheckSessionOptions(o.program); clash.Failed()) return clash.message;
  // Checked after the loop, so --simulate may stand before or after --sim-state.
  if (!o.sim_state.empty() && o.session.backend_name != kSimulatedBackend)
    return "--sim-state goes with --simulate";
  // True when exactly one of the two was given; both or neither passes.
  if (o.http_cert.empty() != o.http_key.empty()) return "--http-cert and --http-key go together";
  // Testing the certificate is enough, as the line above has made sure that the key comes with it.
  if (!o.http_cert.empty() && !o.http) return "--http-cert and --http-key go with --http";
  if (!o.http_names.empty() && !o.http) return "--http-host goes with --http";
  return {};
}

std::string ReadServerSecret(ServerOptions& o) {
  // Naming no file is not an error: config.secret is left as it was.
  if (o.secret_file.empty()) return {};
  SecretFile secret = ReadSecretFile(o.secret_file);
  if (secret.Failed()) return secret.message;
  // Reached only when the file was accepted, so a failure leaves config.secret unchanged.
  o.config.secret = std::move(secret.secret);
  return {};
}

}  // namespace qv::server
