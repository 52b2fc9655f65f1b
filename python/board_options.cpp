/*
 * Turns Board()'s keyword arguments into a BoardOptions, and writes the docstring and the Python
 * source of __init__ from the same backend table. BoardOptionsFrom handles the fixed names itself
 * and looks up the rest with FindBackendKeyword. WithBackendKeywords and InitSource loop over
 * BackendKinds(), so a row added there shows in help, signature and parsing alike. The generated
 * __init__ passes on every keyword, defaults included, so None and False must leave an option as
 * if it had not been given.
 */
#include "python/board_options.h"

#include <pybind11/stl.h>

#include "python/python_values.h"

namespace pb = pybind11;

namespace qv::py {
namespace {

// Loads through the caster directly, so that a failed conversion becomes a TypeError naming the
// keyword and the type received instead of pybind11's general cast error.
template <typename T>
T Cast(const std::string& keyword, const pb::handle& value, const char* wanted) {
  pb::detail::make_caster<T> caster;
  if (!caster.load(value, true)) {
    throw pb::type_error("Board(): " + keyword + " must be " + wanted + ", not " +
                         std::string(pb::str(pb::type::handle_of(value).attr("__name__"))));
  }
  return pb::detail::cast_op<T>(std::move(caster));
}

// Only the first occurrence is replaced; a text without `what` comes back unchanged.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

}  // namespace

BoardOptions BoardOptionsFrom(const pb::kwargs& keywords) {
  BoardOptions options;
  for (const auto& [key, value] : keywords) {
    const std::string keyword = pb::str(key);
    // Paths as open() takes them (str, bytes, os.PathLike, no NUL), the
    // delay an int of any size, switches True or False only.
    if (keyword == "port") {
      options.port = Cast<std::string>(keyword, value, "a str");
    } else if (keyword == "trace" || keyword == "vcd") {
      if (!value.is_none())
        (keyword == "trace" ? options.trace : options.vcd) =
            PathValue("Board(): " + keyword, value);
    } else if (keyword == "delay") {
      // IntValue has checked the range in long long before the cast narrows the number to int.
      options.delay = static_cast<int>(IntValue("delay", value, 1, SPIDelay));
    } else if (keyword == "timeout") {
      if (!value.is_none()) {
        // Checked ahead of the cast, which would also convert other objects that merely offer a
        // float value.
        if (!pb::isinstance<pb::int_>(value) && !pb::isinstance<pb::float_>(value))
          throw pb::type_error("Board(): timeout must be seconds, an int or a float");
        options.timeout = value.cast<double>();
      }
    } else if (keyword == "remote" || keyword == "secret_file") {
      if (value.is_none()) {
      } else if (keyword == "remote") {
        options.remote = Cast<std::string>(keyword, value, "a str");
      } else {
        options.secret_file = PathValue("Board(): " + keyword, value);
      }
    } else {
      const BackendKind* kind = nullptr;
      const BackendOption* option = FindBackendKeyword(keyword, &kind);
      if (!option)
        throw pb::type_error("Board() got an unexpected keyword argument '" + keyword + "'");
      // A switch carries no value: True adds an entry with empty text, False adds nothing.
      if (option->value == OptionValue::None) {
        if (BoolValue("Board(): " + keyword, value)) options.backend.push_back({kind, option, {}});
      } else if (!value.is_none()) {
        // Each as its kind says: a path as open() takes it, a number as an
        // int of any size in its range, other values as text.
        std::string text;
        switch (option->kind) {
          case OptionKind::Path: text = PathValue("Board(): " + keyword, value); break;
          case OptionKind::Integer:
            text = std::to_string(IntValue(keyword.c_str(), value, option->low, option->high));
            break;
          default: text = Cast<std::string>(keyword, value, "a str"); break;
        }
        // A Python str may hold a NUL and std::string keeps it, so the text is searched before it
        // is stored. The translator set up by BindErrors makes this an ArgumentError.
        if (text.find('\0') != std::string::npos) {
          throw std::invalid_argument("Board(): " + keyword + " holds a NUL character");
        }
        options.backend.push_back({kind, option, std::move(text)});
      }
    }
  }
  return options;
}

std::string WithBackendKeywords(std::string doc) {
  std::string signature, help;
  for (const auto& kind : BackendKinds()) {
    for (const auto& option : kind.options) {
      const std::string keyword(option.keyword);
      signature += (signature.empty() ? "" : ", ") + keyword +
                   (option.value == OptionValue::None ? "=False" : "=None");
      std::string text;
      for (const char c : option.help)
        text += c == '\n' ? std::string("\n") + std::string(10, ' ') : std::string(1, c);
      std::string label = keyword + ":";
      // Pads to column 10, where the continuation lines above are indented too: "device:" (7) gets
      // three spaces, while a label of 10 or more gets one.
      label.resize(std::max<std::size_t>(label.size() + 1, 10), ' ');
      help += label + text + " (" + std::string(option.flag) + ")\n";
    }
  }
  // BACKEND is also the start of BACKEND_HELP, so the longer marker goes first; otherwise a doc
  // with BACKEND_HELP ahead would lose part of that marker.
  return Replaced(Replaced(std::move(doc), "BACKEND_HELP\n", help), "BACKEND", signature);
}

std::string InitSource() {
  std::vector<std::pair<std::string, std::string>> keywords = {
      {"port", "'LPT1'"}, {"trace", "None"}, {"vcd", "None"}, {"delay", std::to_string(SPIDelay)}};
  for (const auto& kind : BackendKinds()) {
    for (const auto& option : kind.options) {
      keywords.emplace_back(std::string(option.keyword),
                            option.value == OptionValue::None ? "False" : "None");
    }
  }
  keywords.insert(keywords.end(),
                  {{"remote", "None"}, {"secret_file", "None"}, {"timeout", "None"}});
  std::string parameters, passed;
  for (const auto& [name, default_value] : keywords) {
    parameters += ", " + name + "=" + default_value;
    passed += ", " + name + "=" + name;
  }
  // Each parameter starts with ", ", which also completes the bare star: "def __init__(self, *,
  // port='LPT1', trace=None, ...". Names and defaults go in unquoted, so a backend keyword must be
  // a valid Python identifier.
  return "def __init__(self, *" + parameters + "):\n    _init(self" + passed + ")\n";
}

}  // namespace qv::py
