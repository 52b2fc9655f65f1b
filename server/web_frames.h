#pragma once
// A panel page's text frame, read whole and checked before anything of it
// runs: JSON, its id, its csrf token, and what it asks (server/web/PROTOCOL.md).
// An upload's file is read here by the row's own file reader, with the
// messages qv4183ctl gives, and becomes the program message the row sends.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::server {

struct PageFrame {
  enum class Kind {
    Refused,  // `why` says why; nothing of it runs
    Scpi,     // run `message`
    Cancel,   // end the socket's queued messages
    Upload,   // run `message`, made of a file that was read whole
    Parse,    // answer `file` only
  };
  Kind kind = Kind::Refused;
  QJsonValue id;            // the frame's id; Null when it has no usable one
  std::int64_t number = 0;  // the same as a number
  std::string why;
  std::string message;
  // Upload: the row's steps when it runs one unit a step (an SMEM load's
  // locations), else 0.
  int steps = 0;
  // Upload and Parse: what the file holds: {"values":[...]} for SMEM,
  // {"settings":[[address,value],...],"skipped":[...]} for a configuration.
  QJsonObject file;
};

// `csrf`: the token the page's frames must carry; `message_limit`: the
// server's limit on a program message.
PageFrame ReadPageFrame(const QByteArray& utf8, const std::string& csrf, std::size_t message_limit);

}  // namespace qv::server
