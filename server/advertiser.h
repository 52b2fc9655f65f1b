#pragma once
// DNS-SD advertising through the machine's avahi-daemon: the server's doors
// as services a lab's instrument software browses for. Avahi's own thread
// does all the talking, so the server's poll loop never waits on it.

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "server/identity.h"
#include "server/listen_scope.h"

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

namespace qv::server {

struct AdvertisedService {
  std::string type;  // "_scpi-raw._tcp"
  std::uint16_t port = 0;
};

// The name shown when the user gives none: model and host, cut to what
// DNS-SD takes (63 bytes).
std::string DefaultServiceName(const Identity& identity, const std::string& host);

// Empty when `name` can be a DNS-SD service name, else what is wrong.
std::string CheckServiceName(const std::string& name);

class Advertiser {
 public:
  // Published only where the server listens: `scope`'s interface and family.
  Advertiser(std::ostream& log, std::string name, Identity identity,
             std::vector<AdvertisedService> services, ListenScope scope = {});
  ~Advertiser();
  Advertiser(const Advertiser&) = delete;
  Advertiser& operator=(const Advertiser&) = delete;

  // Empty when advertising has started, else the one line saying why it is off.
  std::string Start();

 private:
  friend struct AvahiCallbacks;
  void ClientState(AvahiClient* client, int state);    // on Avahi's thread
  void GroupState(AvahiEntryGroup* group, int state);  // on Avahi's thread
  void Publish(AvahiClient* client);                   // on Avahi's thread
  void Rename();                                       // Avahi's next name for a taken one
  void Say(const std::string& line);

  std::ostream& log_;
  std::mutex log_mutex_;
  std::string name_;
  Identity identity_;
  std::vector<AdvertisedService> services_;
  ListenScope scope_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
};

}  // namespace qv::server
