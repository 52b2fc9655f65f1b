// The board server's message handling from any bytes: framing, the program
// message grammar, header lookup and parameter checks, the status commands;
// and the client's reading of response messages. Nothing reaches a board.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "remote/remote_error.h"
#include "remote/response_data.h"
#include "scpi/interpreter.h"
#include "scpi/message_framer.h"

namespace {

const qv::scpi::CommandSet& Commands() {
  static const qv::scpi::CommandSet set = [] {
    using qv::scpi::Call;
    auto commands = qv::scpi::StatusCommands();
    commands.push_back({"REGister:VALue", 2, 2,
                        [](Call& c) { c.Integer(0, "a", 0, 31), c.Integer(1, "v", 0, 255); }});
    commands.push_back({"REGister:VALue?", 1, 1,
                        [](Call& c) { c.Respond(std::to_string(c.Integer(0, "a", 0, 31))); }});
    commands.push_back({"MEMory:DATA", 1, 300, [](Call& c) { c.Integers(0, "v", -32768, 32767); }});
    commands.push_back({"SYSTem:MODE[:STATe]", 1, 1, [](Call& c) { c.Boolean(0, "s"); }});
    commands.push_back({"TEXT?", 1, 2, [](Call& c) { c.Respond(c.Bytes(0, "t")); }});
    commands.push_back({"PICK", 1, 1, [](Call& c) { c.Choice(0, "p", {"EXTernal", "INTernal"}); }});
    return qv::scpi::CommandSet(std::move(commands));
  }();
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qv::scpi::MessageFramer framer(512);
  std::vector<qv::scpi::FramedMessage> messages;
  // In two pieces, as a socket may deliver them.
  framer.Feed(bytes.substr(0, size / 2), messages);
  framer.Feed(bytes.substr(size / 2), messages);
  qv::scpi::Interpreter interpreter(Commands());
  for (const auto& m : messages) {
    if (m.overrun && !m.text.empty()) __builtin_trap();
    const auto outcome = interpreter.Execute(m.text);
    if (!outcome.response.empty() && outcome.response.back() != '\n') __builtin_trap();
    if (interpreter.Status().Count() > qv::scpi::kErrorQueueSize) __builtin_trap();
  }
  try {
    const auto units = qv::scpi::SplitResponse(bytes);
    for (const auto& unit : units) {
      for (const auto& element : unit) {
        try {
          qv::scpi::ParseInteger(element);
        } catch (const qv::RemoteError&) {
        }
      }
    }
  } catch (const qv::RemoteError&) {
  }
  return 0;
}
