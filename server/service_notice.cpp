/*
 * Reports readiness and shutdown to systemd through sd_notify, as newline-separated assignments,
 * ignoring its result.
 */
#include "server/service_notice.h"

#include <systemd/sd-daemon.h>

namespace qv::server {

void NoticeReady(const std::string& status) {
  sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void NoticeStopping() {
  sd_notify(0, "STOPPING=1\nSTATUS=stopping");
}

}  // namespace qv::server
