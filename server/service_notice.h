#pragma once
// Tells systemd (Type=notify) where the server stands: ready once it
// listens, stopping when asked to. Does nothing outside systemd.

#include <string>

namespace qv::server {

void NoticeReady(const std::string& status);
void NoticeStopping();

}  // namespace qv::server
