// The panel door's reading of a page's text frame from any bytes: the JSON,
// the id, the csrf token, the program message check, and an uploaded
// file's text read by the rows' own readers and made into the units the row
// sends. The same bytes also go in as an uploaded file's text. Nothing is
// run. (The WebSocket framing below the text is QtWebSockets' own.)
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/web_door.h"
#include "server/web_frames.h"

namespace {

constexpr std::size_t kLimit = 64 * 1024;
// The token the corpus's frames carry.
const std::string kToken = "0123456789abcdef0123456789abcdef";
const char* const kHeaders[] = {"MEMory:SMEM:LOAD?", "MEMory:SMEM:VERify?", "CONFig:LOAD?",
                                "CONFig:VERify?"};

// What every reading must keep: a refused frame says why and runs nothing;
// one that runs is one program message the server takes; a load of steps
// is one unit a step.
void Check(const qv::server::PageFrame& frame) {
  using Kind = qv::server::PageFrame::Kind;
  if (frame.kind == Kind::Refused && (frame.why.empty() || !frame.message.empty()))
    __builtin_trap();
  if (frame.kind == Kind::Scpi || frame.kind == Kind::Upload) {
    if (!qv::server::OneMessage(frame.message, kLimit).empty()) __builtin_trap();
  }
  if (frame.kind == Kind::Upload && frame.steps > 0) {
    int units = 1;
    for (const char c : frame.message) units += c == ';';
    if (units != frame.steps) __builtin_trap();
  }
  if ((frame.kind == Kind::Upload || frame.kind == Kind::Parse) && frame.file.isEmpty())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  Check(qv::server::ReadPageFrame(bytes, kToken, kLimit));
  // The bytes as a file a page uploads: the first byte chooses the command.
  if (size > 0) {
    const QJsonObject file{{"header", kHeaders[data[0] % 4]},
                           {"name", "fuzz.txt"},
                           {"text", QString::fromUtf8(bytes.mid(1))}};
    const QJsonObject frame{{"id", 1}, {"csrf", QString::fromStdString(kToken)}, {"upload", file}};
    Check(qv::server::ReadPageFrame(QJsonDocument(frame).toJson(QJsonDocument::Compact), kToken,
                                    kLimit));
  }
  return 0;
}
