/*
 * Builds, as plain strings, an XML LXI identification document and an HTML welcome page. Both take
 * the fixed facts of the site and a host, such as HostOf cuts from a Host header, and write that
 * host into the addresses they show. Strings from the arguments go through HtmlEscaped where they
 * are joined to the markup. No state is kept between calls, so their order does not matter.
 */
#include "server/web_pages.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace qv::server {
namespace {

// The VISA resource strings and commands a client pastes, for `host`.
struct Address {
  std::string what, text;
};

// The texts are left raw here, because WelcomePage escapes them; escaping them here as well would
// show entities to the reader.
std::vector<Address> Addresses(const SiteFacts& f, const std::string& host) {
  const std::string port = std::to_string(f.scpi_port);
  const std::string remote = host + ":" + port;
  std::vector<Address> out;
  if (f.vxi11) out.push_back({"VISA (VXI-11)", "TCPIP::" + host + "::INSTR"});
  out.push_back({"VISA (raw socket)", "TCPIP::" + host + "::" + port + "::SOCKET"});
  // There is one pyvisa line either way: the INSTR address with VXI-11, else the raw socket. The
  // doubled backslash puts a backslash and an n on the page, which Python reads as a newline once
  // pasted.
  if (f.vxi11) {
    out.push_back(
        {"pyvisa", "pyvisa.ResourceManager(\"@py\").open_resource(\"TCPIP::" + host +
                       "::INSTR\", read_termination=\"\\n\", write_termination=\"\\n\")"});
    out.push_back({"lxi", "lxi scpi -a " + host + " '*IDN?'"});
  } else {
    out.push_back(
        {"pyvisa", "pyvisa.ResourceManager(\"@py\").open_resource(\"TCPIP::" + host + "::" + port +
                       "::SOCKET\", read_termination=\"\\n\", write_termination=\"\\n\")"});
  }
  out.push_back({"lxi (raw socket)", "lxi scpi --raw -a " + host + " -p " + port + " '*IDN?'"});
  // FILE is for the reader to replace. SiteFacts knows only that a secret is needed, not its text,
  // so the page cannot show it.
  const std::string secret = f.secret ? " --secret-file FILE" : "";
  out.push_back({"qv4183ctl", "qv4183ctl --remote " + remote + secret + " calstat"});
  out.push_back({"Python", "qv4183.Board(remote=\"" + remote + "\"" +
                               (f.secret ? ", secret_file=\"FILE\"" : "") + ")"});
  return out;
}

}  // namespace

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The input is walked once, so an ampersand added here is not escaped again: a<b becomes
    // a&lt;b. Text must pass through only once, as a second pass would escape that ampersand too.
    // Bytes of UTF-8 letters are copied unchanged.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HostOf(const std::string& header, const std::string& fallback) {
  std::string host = header;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return fallback;
    // In [::1]:80 the closing bracket is at 4, so three characters from 1 give ::1. The check
    // below sees the address alone, and the brackets are put back on return without the port.
    host = host.substr(1, close - 1);
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
      return fallback;
    return "[" + host + "]";
  }
  // bench:8080 becomes bench. With no colon, find gives npos and the whole text stays.
  host = host.substr(0, host.find(':'));
  const bool plain = !host.empty() && host.size() <= 253 &&
                     std::all_of(host.begin(), host.end(), [](unsigned char c) {
                       // isalnum is undefined for a negative char, so the parameter is an unsigned
                       // char; bytes above 127 can then be tested like the others.
                       return std::isalnum(c) || c == '-' || c == '.';
                     });
  return plain ? host : fallback;
}

std::string LxiIdentification(const SiteFacts& f, const std::string& host) {
  const Identity& id = f.identity;
  const std::string site =
      "http://" + host + (f.http_port == 80 ? "" : ":" + std::to_string(f.http_port));
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<LXIDevice xmlns=\"http://www.lxistandard.org/InstrumentIdentification/1.0\">\n"
      "  <Manufacturer>" +
      HtmlEscaped(id.manufacturer) +
      "</Manufacturer>\n"
      "  <Model>" +
      HtmlEscaped(id.model) +
      "</Model>\n"
      "  <SerialNumber>" +
      HtmlEscaped(id.serial) +
      "</SerialNumber>\n"
      "  <FirmwareRevision>" +
      HtmlEscaped(id.firmware) +
      "</FirmwareRevision>\n"
      "  <ManufacturerDescription>QV4183 DAC evaluation board server</ManufacturerDescription>\n"
      "  <HomepageURL>" +
      HtmlEscaped(site) +
      "/</HomepageURL>\n"
      "  <DriverURLs/>\n"
      "  <UserDescription>" +
      HtmlEscaped(f.board) +
      "</UserDescription>\n"
      "  <IdentificationURL>" +
      HtmlEscaped(site) +
      "/lxi/identification</IdentificationURL>\n"
      "  <Interface InterfaceType=\"LXI\" InterfaceName=\"eth0\">\n";
  // The INSTR address is listed only with VXI-11 on, while the socket address below is listed in
  // both cases.
  if (f.vxi11) {
    xml += "    <InstrumentAddressString>TCPIP::" + HtmlEscaped(host) +
           "::INSTR</InstrumentAddressString>\n";
  }
  xml += "    <InstrumentAddressString>TCPIP::" + HtmlEscaped(host) +
         "::" + std::to_string(f.scpi_port) +
         "::SOCKET</InstrumentAddressString>\n"
         "    <Hostname>" +
         HtmlEscaped(f.hostname) +
         "</Hostname>\n"
         "  </Interface>\n"
         "</LXIDevice>\n";
  return xml;
}

std::string WelcomePage(const SiteFacts& f, const BoardNow& now, const std::string& host) {
  const Identity& id = f.identity;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>" +
      HtmlEscaped(id.manufacturer + " " + id.model + " on " + f.hostname) +
      "</title>\n"
      "<style>body{font-family:sans-serif;margin:2em;max-width:60em}"
      "th{text-align:left;padding-right:1.5em;vertical-align:top}"
      "code{background:#eee;padding:0 .3em}td,th{padding-bottom:.4em}</style>\n"
      "</head>\n<body>\n<h1>" +
      HtmlEscaped(id.manufacturer) +
      " board server</h1>\n"
      "<table>\n"
      "<tr><th>Identity</th><td id=\"idn\">" +
      HtmlEscaped(id.Idn()) +
      "</td></tr>\n"
      "<tr><th>Host</th><td id=\"hostname\">" +
      HtmlEscaped(f.hostname) +
      "</td></tr>\n"
      "<tr><th>Board</th><td id=\"board\">" +
      HtmlEscaped(f.board) +
      "</td></tr>\n"
      "<tr><th>Board check</th><td id=\"check\">" +
      HtmlEscaped(now.check) +
      "</td></tr>\n"
      "<tr><th>Lock</th><td id=\"lock\">" +
      HtmlEscaped(now.lock_owner.empty() ? "nobody holds it" : "held by " + now.lock_owner) +
      "</td></tr>\n</table>\n<h2>Connect</h2>\n<table>\n";
  // The commands hold quotes and angle-free text but also the caller's host, so label and text are
  // both escaped.
  for (const Address& a : Addresses(f, host)) {
    html += "<tr><th>" + HtmlEscaped(a.what) + "</th><td><code>" + HtmlEscaped(a.text) +
            "</code></td></tr>\n";
  }
  html += "</table>\n";
  if (f.secret) {
    html +=
        "<p>Every client sends the secret first: <code>SYSTem:PASSword:CENable "
        "\"SECRET\"</code>.</p>\n";
  }
  // The std::string is needed: without it the choice would be a plain pointer, and two pointers
  // cannot be joined with +.
  html += "<p>The <a id=\"panel\" href=\"/panel/\">panel</a> in this browser" +
          std::string(f.secret ? " (it asks for the secret)" : "") +
          ". The <a href=\"/lxi/identification\">LXI identification document</a>.</p>\n"
          "</body>\n</html>\n";
  return html;
}

}  // namespace qv::server
