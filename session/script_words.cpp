#include "session/script_words.h"

#include <algorithm>

#include "device/smem_file.h"

namespace qv {
namespace {

Invocation Made(const Action& row, std::vector<ArgValue> args) {
  return {&row, std::move(args), {}};
}

// The values of an SMEM file argument, read now when the chain did not.
std::optional<std::vector<std::int16_t>> SmemValues(const FileValue& file) {
  if (file.content) {
    if (const auto* parse = std::get_if<SmemParse>(&file.content->parsed); parse && parse->ok)
      return parse->values;
    return std::nullopt;
  }
  const SmemParse parse = ReadSmemFile(file.path);
  if (!parse.ok) return std::nullopt;
  return parse.values;
}

}  // namespace

std::vector<Invocation> InRange(const Invocation& invocation) {
  const Action& action = *invocation.action;
  if (invocation.args.size() != action.arguments.size()) return {};
  // A value the row's field cannot hold that another row sends whole (CALCLK
  // above 7 is the whole RegCal byte): that row's write of the register, the
  // value saturated to its data's range.
  if (!action.beyond.row.empty() && action.arguments.size() == 1) {
    const int value = std::get<int>(invocation.args[0]);
    if (value > action.arguments[0].high) {
      const Action& wider = ActionNamed(action.beyond.row);
      return {Made(wider, {action.beyond.address, std::min(value, wider.arguments.back().high)})};
    }
  }
  Invocation in_range{&action, invocation.args, {}};
  for (std::size_t i = 0; i < action.arguments.size(); ++i) {
    const Argument& argument = action.arguments[i];
    if (argument.kind == ArgKind::Hex || argument.kind == ArgKind::Decimal) {
      // Every number reaches the chip through a field whose width the range
      // fills, so the field saturates where the range ends.
      int& value = std::get<int>(in_range.args[i]);
      value = std::clamp(value, argument.low, argument.high);
    }
  }
  if (!CanonicalWords(in_range)) return {};
  return {in_range};
}

std::optional<std::vector<Invocation>> SentBeforeStop(const Invocation& invocation, int done) {
  const StoppedAs& as = invocation.action->stopped_as;
  if (as.row.empty()) return std::nullopt;
  const Action& step = ActionNamed(as.row);
  std::vector<Invocation> sent;
  if (!as.file_value) {
    // The locations read; a save left its file as it was.
    for (int location = 1; location <= done; ++location) sent.push_back(Made(step, {location}));
    return sent;
  }
  const FileValue* file = nullptr;
  for (const auto& value : invocation.args) {
    if (const auto* f = std::get_if<FileValue>(&value)) file = f;
  }
  const auto values = file ? SmemValues(*file) : std::nullopt;
  if (!values) return std::nullopt;
  const int written = std::min<int>(done, static_cast<int>(values->size()));
  for (int location = 1; location <= written; ++location) {
    sent.push_back(Made(step, {location, int{(*values)[static_cast<std::size_t>(location - 1)]}}));
  }
  return sent;
}

std::vector<GivenBackendOption> PortBackendOptions(const SessionOptions& options,
                                                   std::int16_t base) {
  std::vector<GivenBackendOption> given;
  const BackendKind* kind = FindBackend(options.backend_name);
  if (!kind) return given;
  // Values serve the base they were given for, unless the row serves every
  // base; qv4183ctl's values serve the base it runs on.
  const bool applies = kind->serves_every_base || options.device_base == base;
  for (const auto& option : kind->options) {
    const auto at = options.backend_values.find(option.keyword);
    const std::string value =
        applies && at != options.backend_values.end() ? at->second : std::string();
    if (option.selects || !value.empty()) given.push_back({kind, &option, value});
  }
  return given;
}

std::vector<std::string> PortOptionWords(const SessionOptions& options, std::int16_t base) {
  std::vector<std::string> words;
  for (const auto& [kind, option, value] : PortBackendOptions(options, base)) {
    const std::string flag(option->flag);
    switch (option->value) {
      case OptionValue::None: words.push_back(flag); break;
      case OptionValue::Optional: words.push_back(value.empty() ? flag : flag + "=" + value); break;
      case OptionValue::Required: words.insert(words.end(), {flag, value}); break;
    }
  }
  if (base == kLPT2) words.push_back("--lpt2");
  if (options.delay != SPIDelay)
    words.insert(words.end(), {"--delay", std::to_string(options.delay)});
  return words;
}

}  // namespace qv
