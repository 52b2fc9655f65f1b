/*
 * Turns one text frame into a PageFrame that is either refused with a reason or ready to act on.
 * ReadPageFrame checks in a fixed order: JSON, id, known keys, csrf token, exactly one ask, then
 * what that ask holds. For an upload or a parse, ReadFile finds the action row by its header,
 * reads the text with that row's reader and gives the contents back as JSON; an upload also
 * becomes a program message. Uploaded and plain messages then pass the same OneMessage check. No
 * state is kept between frames.
 */
#include "server/web_frames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <variant>

#include "remote/action_wire.h"
#include "server/web_door.h"
#include "server/web_sessions.h"
#include "session/script_words.h"

namespace qv::server {
namespace {

// JavaScript's numbers are exact integers up to here.
constexpr double kLargestId = 9007199254740991.0;
// Counted in UTF-8 bytes, not characters: 128 two-byte letters make 256 and are refused.
constexpr std::size_t kNameBytes = 255;

std::string Std(const QString& text) {
  return text.toStdString();
}

// The row's one argument when it is a file the row reads, else null.
const Argument* FileArgument(const Action* row) {
  if (!row || row->arguments.size() != 1 || row->arguments[0].kind != ArgKind::FileToRead)
    return nullptr;
  return &row->arguments[0];
}

// Whether `text` is the header `pattern` ("MEMory:SMEM:LOAD?") in any of
// SCPI's forms: each node long or short (its capitals), in any case.
bool SameHeader(std::string_view text, std::string_view pattern) {
  // One leading ':' is optional in the page's text, so ":MEM:SMEM:LOAD?" compares as
  // "MEM:SMEM:LOAD?".
  if (!text.empty() && text.front() == ':') text.remove_prefix(1);
  const auto lower = [](char c) {
    // The cast matters: std::tolower is undefined for a negative char, which a UTF-8 byte can be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  const auto same = [&lower](std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
  };
  for (;;) {
    const std::size_t t = text.find(':'), p = pattern.find(':');
    const std::string_view node = text.substr(0, t), want = pattern.substr(0, p);
    std::string shortest;
    for (const char c : want) {
      // The short form is the node without its lower-case letters: "MEMory" gives "MEM", and
      // "LOAD?" keeps its '?'. "MEMO" equals neither form and does not match.
      if (!std::islower(static_cast<unsigned char>(c))) shortest += c;
    }
    if (!same(node, want) && !same(node, shortest)) return false;
    // Both sides must run out of nodes together: "MEM:SMEM" matches two nodes of
    // "MEMory:SMEM:LOAD?" and still fails here, as the pattern has one left.
    if (t == std::string_view::npos || p == std::string_view::npos)
      return t == std::string_view::npos && p == std::string_view::npos;
    text.remove_prefix(t + 1);
    pattern.remove_prefix(p + 1);
  }
}

const Action* FileRow(std::string_view header) {
  // Rows that do not take exactly one file to read are passed over, so a page cannot name them in
  // an upload. The first match wins.
  for (const Action* row : Actions()) {
    if (FileArgument(row) && SameHeader(header, wire::HeaderOf(*row))) return row;
  }
  return nullptr;
}

std::string FileRows() {
  std::string headers;
  for (const Action* row : Actions()) {
    if (FileArgument(row)) headers += (headers.empty() ? "" : ", ") + wire::HeaderOf(*row);
  }
  return headers;
}

QJsonObject FileJson(const std::variant<SmemParse, RegisterFile>& parsed) {
  if (const auto* smem = std::get_if<SmemParse>(&parsed)) {
    QJsonArray values;
    for (const auto v : smem->values) values.append(v);
    return {{"values", values}};
  }
  const auto& config = std::get<RegisterFile>(parsed);
  QJsonArray settings, skipped;
  for (const auto& s : config.settings) settings.append(QJsonArray{s.address, int{s.value}});
  for (const auto& note : config.skipped) skipped.append(QString::fromStdString(note));
  return {{"settings", settings}, {"skipped", skipped}};
}

// The program message of a row run on a file's content: a row that the
// window would stop part way runs as its steps, one unit each (an SMEM load
// as the writes of its locations), so that it shows progress, gives way to
// other clients between steps and can be cancelled between them; each step
// sends what the row sends for it. Any other row is its one unit.
std::string RowMessage(const Invocation& invocation, int& steps) {
  steps = 0;
  if (invocation.action->stopped_as.file_value) {
    // Both std::get calls throw on another alternative, so a row marked stopped_as.file_value must
    // take a file that parses as SmemParse.
    const auto& parse =
        std::get<SmemParse>(std::get<FileValue>(invocation.args[0]).content->parsed);
    if (const auto sent = SentBeforeStop(invocation, static_cast<int>(parse.values.size()))) {
      std::string message;
      for (const Invocation& step : *sent) {
        for (const Invocation& unit : InRange(step))
          message += (message.empty() ? "" : ";") + wire::ProgramUnit(unit);
      }
      steps = static_cast<int>(sent->size());
      return message;
    }
  }
  // Also reached when SentBeforeStop gives nothing; steps is then still 0, and the hub adds no
  // note of a partial load to the answer.
  return wire::ProgramUnit(invocation);
}

// An upload or parse member: {"header":..,"name":..,"text":..}, the file read.
bool ReadFile(const QJsonValue& member, const char* key, PageFrame& frame) {
  // Returns false so that a check can refuse and leave in one statement; the caller then returns
  // the frame as it stands.
  auto refuse = [&frame](std::string why) {
    frame.kind = PageFrame::Kind::Refused;
    frame.why = std::move(why);
    return false;
  };
  const std::string what = std::string("\"") + key + "\"";
  if (!member.isObject())
    return refuse(what + " is an object: {\"header\":..,\"name\":..,\"text\":..}");
  const QJsonObject object = member.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() != "header" && it.key() != "name" && it.key() != "text")
      return refuse("unknown key \"" + Std(it.key()) + "\" in " + what +
                    " (it has header, name, text)");
  }
  for (const char* part : {"header", "name", "text"}) {
    // A missing key reads as Undefined, which is not a string, so absent and wrongly typed parts
    // are refused alike.
    if (!object.value(part).isString())
      return refuse(what + "'s \"" + part + "\" must be a string");
  }
  const std::string header = Std(object.value("header").toString());
  const Action* row = FileRow(header);
  if (!row) {
    return refuse(what + "'s header \"" + header + "\" is not a command that reads a file (" +
                  FileRows() + ")");
  }
  const Argument* argument = FileArgument(row);
  const std::string name = Std(object.value("name").toString());
  if (name.size() > kNameBytes)
    return refuse("the file's name is longer than " + std::to_string(kNameBytes) + " bytes");
  for (const char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters, refusing a name such as "é.txt".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return refuse("the file's name holds a control character");
  }
  auto content = std::make_shared<FileContent>();
  if (const Failure refused = ParseFileText(argument->file, Std(object.value("text").toString()),
                                            name, content->parsed);
      refused.Failed()) {
    return refuse(refused.message);
  }
  // Must come before the Invocation below, which moves content away.
  frame.file = FileJson(content->parsed);
  // The caller set the kind before calling. A parse needs no program message, so it ends with the
  // file's JSON.
  if (frame.kind == PageFrame::Kind::Upload) {
    const Invocation invocation{row, {FileValue{name, std::move(content)}}, {}};
    frame.message = RowMessage(invocation, frame.steps);
  }
  return true;
}

}  // namespace

PageFrame ReadPageFrame(const QByteArray& utf8, const std::string& csrf,
                        std::size_t message_limit) {
  PageFrame frame;
  frame.id = QJsonValue::Null;
  // Clears message and steps because the last check can refuse an upload after both were filled
  // in.
  auto refuse = [&frame](std::string why) {
    frame.kind = PageFrame::Kind::Refused;
    frame.why = std::move(why);
    frame.message.clear();
    frame.steps = 0;
    return frame;
  };
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
  if (error.error != QJsonParseError::NoError) {
    return refuse("not JSON: " + Std(error.errorString()) + " at offset " +
                  std::to_string(error.offset));
  }
  if (!document.isObject()) return refuse("a frame is a JSON object");
  const QJsonObject object = document.object();
  const QJsonValue id = object.value("id");
  const double number = id.toDouble(-1);
  // A missing or non-numeric id became -1 above. 1.5 fails the floor test and 2^53 the upper
  // bound; with the range settled here, the cast to int64 below is exact.
  if (!id.isDouble() || number < 0 || number > kLargestId || std::floor(number) != number)
    return refuse("\"id\" must be a whole number from 0 to 2^53-1");
  // Refusals from here on carry the id, so the page can match them to its frame; earlier ones
  // carry Null.
  frame.id = id;
  frame.number = static_cast<std::int64_t>(number);
  static const char* const kAsks[] = {"scpi", "cancel", "upload", "parse"};
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = it.key() == "id" || it.key() == "csrf";
    for (const char* ask : kAsks) known = known || it.key() == ask;
    if (!known) {
      return refuse("unknown key \"" + Std(it.key()) +
                    "\" (a frame has id, csrf, and one of scpi, cancel, upload, parse)");
    }
  }
  const QJsonValue token = object.value("csrf");
  if (!token.isString() || !SameToken(Std(token.toString()), csrf)) {
    return refuse(token.isUndefined() ? "the frame has no csrf token (the hello's)"
                                      : "the frame's csrf token is wrong");
  }
  int asks = 0;
  for (const char* ask : kAsks) asks += object.contains(ask) ? 1 : 0;
  // Counts keys that are present, whatever they hold: "scpi" beside "cancel" makes 2, and a frame
  // with just id and csrf makes 0; both are refused.
  if (asks != 1) return refuse("a frame has one of \"scpi\", \"cancel\", \"upload\" or \"parse\"");
  if (object.contains("cancel")) {
    // QJsonValue compares type and value, so 1 or "true" is refused too.
    if (object.value("cancel") != QJsonValue(true)) return refuse("\"cancel\" is true or absent");
    frame.kind = PageFrame::Kind::Cancel;
    return frame;
  }
  if (object.contains("upload") || object.contains("parse")) {
    const bool upload = object.contains("upload");
    frame.kind = upload ? PageFrame::Kind::Upload : PageFrame::Kind::Parse;
    if (!ReadFile(object.value(upload ? "upload" : "parse"), upload ? "upload" : "parse", frame))
      return frame;
    // A parse has no message to run, so it skips the check below.
    if (!upload) return frame;
  } else {
    if (!object.value("scpi").isString())
      return refuse("\"scpi\" must be a string: one program message");
    frame.kind = PageFrame::Kind::Scpi;
    frame.message = Std(object.value("scpi").toString());
  }
  // An upload's message is checked too: a load written out as one unit a step can pass the limit
  // even when the file's text was shorter.
  if (const std::string why = OneMessage(frame.message, message_limit); !why.empty())
    return refuse(why + ": nothing of it ran");
  return frame;
}

}  // namespace qv::server
