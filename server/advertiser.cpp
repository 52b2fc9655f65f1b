/*
 * Publishes the server's services through Avahi and keeps them published as names change. Start
 * creates the poll object and the client, then starts the thread; from there the callbacks drive
 * everything. A running client leads to Publish, which fills and commits one entry group, and the
 * group's callback reports success or renames and publishes again. The group and the name are
 * touched only from callbacks once the thread runs, so they need no lock.
 */
#include "server/advertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <utility>

namespace qv::server {

// Avahi takes plain functions and a void pointer, so these turn that pointer back into the
// Advertiser it was registered with.
struct AvahiCallbacks {
  static void Client(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<Advertiser*>(self)->ClientState(client, state);
  }
  static void Group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
    static_cast<Advertiser*>(self)->GroupState(group, state);
  }
};

std::string DefaultServiceName(const Identity& identity, const std::string& host) {
  std::string name = identity.model + " on " + host;
  // AVAHI_LABEL_MAX is 64 and counts the terminating null, which leaves 63 bytes for the name.
  if (name.size() > AVAHI_LABEL_MAX - 1) name.resize(AVAHI_LABEL_MAX - 1);
  return name;
}

std::string CheckServiceName(const std::string& name) {
  if (name.empty()) return "--service-name needs a name";
  if (name.size() > AVAHI_LABEL_MAX - 1) {
    return "--service-name \"" + name + "\" is longer than 63 bytes";
  }
  if (!avahi_is_valid_service_name(name.c_str())) {
    return "--service-name \"" + name + "\" is not a valid service name";
  }
  return {};
}

// Only stores its arguments; Avahi is first touched in Start. The log is held by reference and
// must outlive this object.
Advertiser::Advertiser(std::ostream& log, std::string name, Identity identity,
                       std::vector<AdvertisedService> services, ListenScope scope)
    : log_(log),
      name_(std::move(name)),
      identity_(std::move(identity)),
      services_(std::move(services)),
      scope_(std::move(scope)) {}

Advertiser::~Advertiser() {
  // Stopping the thread first: no callback runs while the client goes.
  if (poll_) avahi_threaded_poll_stop(poll_);
  if (client_) avahi_client_free(client_);  // frees its groups, which withdraws them
  // Last, because the client's watches and timers belong to this poll object. The null tests cover
  // a Start that was never called or stopped halfway.
  if (poll_) avahi_threaded_poll_free(poll_);
}

void Advertiser::Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(log_mutex_);
  log_ << "qv4183-server: " << line << std::endl;
}

// On failure, what was already created stays in the members and the destructor frees it.
std::string Advertiser::Start() {
  poll_ = avahi_threaded_poll_new();
  if (!poll_) return "advertising is off: no memory for Avahi's thread";
  int error = 0;
  // The callback may run inside avahi_client_new, before client_ is set.
  client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                             &AvahiCallbacks::Client, this, &error);
  // With no flags given, avahi_client_new fails at once when no daemon runs, rather than waiting
  // for one.
  if (!client_) {
    return std::string("advertising is off: no avahi-daemon to talk to (") + avahi_strerror(error) +
           "); every door keeps serving";
  }
  // Until this call, callbacks run only inside avahi_client_new, on the caller's own thread, so
  // none can overlap with Start.
  if (avahi_threaded_poll_start(poll_) < 0) return "advertising is off: Avahi's thread failed";
  return {};
}

void Advertiser::ClientState(AvahiClient* client, int state) {
  switch (state) {
    // Can come again after a host name change; the group was emptied below by then, so Publish
    // fills it anew.
    case AVAHI_CLIENT_S_RUNNING: Publish(client); break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host name changes: withdraw until the daemon runs again.
      if (group_) avahi_entry_group_reset(group_);
      break;
    case AVAHI_CLIENT_FAILURE:
      Say(std::string("advertising stopped: ") + avahi_strerror(avahi_client_errno(client)) +
          "; every door keeps serving");
      break;
    default: break;
  }
}

void Advertiser::GroupState(AvahiEntryGroup* group, int state) {
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
    Say("advertised as \"" + name_ + "\" over DNS-SD" +
        (scope_.name.empty() ? "" : " on " + scope_.name));
  } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    // Another device on the network has the name: take Avahi's next one.
    Rename();
    // The reset must come before Publish, which returns at once when the group still has entries.
    avahi_entry_group_reset(group);
    // The client is asked of the group, not taken from client_, which may not be set yet while
    // avahi_client_new runs.
    Publish(avahi_entry_group_get_client(group));
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    Say(std::string("advertising failed: ") +
        avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
  }
}

void Advertiser::Rename() {
  char* next = avahi_alternative_service_name(name_.c_str());
  // Said before name_ changes, as the line shows both names. "X" becomes "X #2".
  Say("the service name \"" + name_ + "\" is taken; trying \"" + next + "\"");
  name_ = next;
  avahi_free(next);
}

void Advertiser::Publish(AvahiClient* client) {
  // Created once and then reused: later withdrawals empty the group but do not free it.
  if (!group_) {
    group_ = avahi_entry_group_new(client, &AvahiCallbacks::Group, this);
    if (!group_) {
      Say(std::string("advertising failed: ") + avahi_strerror(avahi_client_errno(client)));
      return;
    }
  }
  // Entries in the group mean the services are already published, and adding them again would
  // collide with themselves.
  if (!avahi_entry_group_is_empty(group_)) return;
  // One TXT list serves every service. Avahi copies the strings, so the temporaries may go, and
  // the list must be freed on each way out.
  AvahiStringList* txt = avahi_string_list_new(
      "txtvers=1", ("Manufacturer=" + identity_.manufacturer).c_str(),
      ("Model=" + identity_.model).c_str(), ("SerialNumber=" + identity_.serial).c_str(),
      ("FirmwareVersion=" + identity_.firmware).c_str(), nullptr);
  // Elsewhere the services could not be reached.
  const AvahiIfIndex interface =
      scope_.interface ? static_cast<AvahiIfIndex>(scope_.interface) : AVAHI_IF_UNSPEC;
  // Family 0 leaves both IPv4 and IPv6 open, as interface 0 leaves all interfaces.
  const AvahiProtocol protocol =
      scope_.family ? avahi_af_to_proto(scope_.family) : AVAHI_PROTO_UNSPEC;
  for (const AdvertisedService& service : services_) {
    int error = avahi_entry_group_add_service_strlst(
        group_, interface, protocol, AvahiPublishFlags(0), name_.c_str(), service.type.c_str(),
        nullptr, nullptr, service.port, txt);
    // The name is already taken at this machine's own daemon. All services share one name, so
    // those added so far are withdrawn too and everything starts over under the next one.
    if (error == AVAHI_ERR_COLLISION) {
      avahi_string_list_free(txt);
      Rename();
      avahi_entry_group_reset(group_);
      Publish(client);
      return;
    }
    // Any other error costs this service alone; the rest are still added.
    if (error < 0) {
      Say("advertising " + service.type + " failed: " + avahi_strerror(error));
    }
  }
  avahi_string_list_free(txt);
  // Nothing is announced before the commit. Its success means only that the request was accepted;
  // the outcome comes later through GroupState.
  if (const int error = avahi_entry_group_commit(group_); error < 0) {
    Say(std::string("advertising failed: ") + avahi_strerror(error));
  }
}

}  // namespace qv::server
