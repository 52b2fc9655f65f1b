/*
 * Decides whether a Host header names this server by bringing both sides to one form: lower case,
 * no port, IPv6 in brackets. Names tries the connection's own address, then the loopback names,
 * then the configured list.
 */
#include "server/web_hosts.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace qv::server {
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

bool Loopback(std::string_view address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

}  // namespace

WebHosts::WebHosts(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!name.empty()) names_.push_back(AsciiLower(name));
  }
}

bool WebHosts::Names(std::string_view host, std::string_view local_address,
                     std::uint16_t port) const {
  std::string name = AsciiLower(host);
  // The port, if any: after the last ':' outside an IPv6 literal's brackets.
  const std::size_t close = name.rfind(']');
  // In "[::1]:8080" the last ':' follows the bracket and starts the port; in "[::1]" it lies
  // inside, so the name stays whole.
  const std::size_t colon = name.rfind(':');
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    if (name.substr(colon + 1) != std::to_string(port)) return false;
    name.resize(colon);
  }
  if (name.empty()) return false;
  std::string local = AsciiLower(local_address);
  if (local.rfind("::ffff:", 0) == 0 && local.find('.') != std::string::npos) local.erase(0, 7);
  const std::string local_named = local.find(':') != std::string::npos ? "[" + local + "]" : local;
  if (name == local_named) return true;
  if (Loopback(local) && (name == "localhost" || name == "127.0.0.1" || name == "[::1]")) {
    return true;
  }
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::vector<std::string> MachineNames(bool mdns) {
  // The zeroed extra byte keeps the name terminated even if gethostname cuts it.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return {};
  const std::string name = buffer;
  std::vector<std::string> names{name};
  // avahi-daemon publishes the machine as its short name under .local.
  if (mdns) names.push_back(name.substr(0, name.find('.')) + ".local");
  return names;
}

}  // namespace qv::server
