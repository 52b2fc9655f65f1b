#include "python/action_methods.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>

#include "device/register_map.h"
#include "link/hex_text.h"
#include "python/python_log.h"
#include "python/python_values.h"
#include "session/command_chain.h"
#include "session/help_text.h"

namespace pb = pybind11;

namespace qv::py {
namespace {

template <typename T>
T Cast(const Action& action, std::string_view keyword, const pb::handle& value,
       const char* wanted) {
  pb::detail::make_caster<T> caster;
  if (!caster.load(value, true)) {
    throw pb::type_error(PythonName(action.name) + "(): " + std::string(keyword) + " must be " +
                         wanted + ", not " +
                         std::string(pb::str(pb::type::handle_of(value).attr("__name__"))));
  }
  return pb::detail::cast_op<T>(std::move(caster));
}

std::string Named(const Action& action, std::string_view keyword) {
  return PythonName(action.name) + "(): " + std::string(keyword);
}

std::optional<bool> Switch(const Action& action, const Argument& argument, std::string_view keyword,
                           const pb::handle& value) {
  if (value.is_none() && argument.python == PythonForm::KeywordKept) return std::nullopt;
  return BoolValue(Named(action, keyword), value);
}

// `value` as the argument takes it; a flag set comes as a tuple of its flags.
ArgValue FromPython(const Action& action, const Argument& argument, const pb::handle& value) {
  const std::string keyword(argument.keyword);
  switch (argument.kind) {
    case ArgKind::Hex:
    case ArgKind::Decimal:
      return static_cast<int>(IntValue(keyword, value, argument.low, argument.high));
    case ArgKind::OnOff: return Switch(action, argument, keyword, value);
    case ArgKind::Choice: {
      const auto text = Cast<std::string>(action, keyword, value, "a str");
      std::string alternatives;
      for (std::size_t i = 0; i < argument.choices.size(); ++i) {
        if (text == argument.choices[i]) return static_cast<int>(i);
        alternatives += (i == 0                             ? ""
                         : i + 1 == argument.choices.size() ? " or "
                                                            : ", ") +
                        std::string("\"") + std::string(argument.choices[i]) + "\"";
      }
      throw std::invalid_argument(keyword + " \"" + text + "\" must be " + alternatives);
    }
    case ArgKind::Flags: {
      FlagValues flags{{}, false};  // a flag left out is kept
      const auto given = pb::reinterpret_borrow<pb::tuple>(value);
      for (std::size_t i = 0; i < argument.choices.size(); ++i) {
        flags.flags.push_back(Switch(action, argument, PythonName(argument.choices[i]), given[i]));
      }
      // Every flag given is the whole setting, as the command line and the
      // window give it: the bits no front end chooses are cleared too.
      flags.whole = std::all_of(flags.flags.begin(), flags.flags.end(),
                                [](const auto& f) { return f.has_value(); });
      return flags;
    }
    case ArgKind::FileToRead:
    case ArgKind::FileToWrite: return FileValue{PathValue(Named(action, keyword), value), nullptr};
  }
  throw std::invalid_argument("an argument of no known kind");
}

// The named tuple of one list item (qv4183.SmemDifference, ...).
pb::object ItemType(const ResultField& field) {
  return pb::module_::import("qv4183").attr(std::string(field.item).c_str());
}

pb::object ToPython(const ResultField& field, const ResultValue& value) {
  return std::visit(
      [&](const auto& v) -> pb::object {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, FieldValue>) {
          return pb::str(v.caption);
        } else if constexpr (std::is_same_v<T, DumpValue>) {
          pb::dict dump;
          for (std::size_t a = 0; a < v.bytes.size(); ++a) dump[pb::int_(a)] = pb::int_(v.bytes[a]);
          return dump;
        } else if constexpr (std::is_same_v<T, std::vector<SmemDifference>>) {
          pb::list list;
          const pb::object item = ItemType(field);
          for (const auto& d : v) list.append(item(d.location, d.file, d.chip));
          return list;
        } else if constexpr (std::is_same_v<T, std::vector<RegisterDifference>>) {
          pb::list list;
          const pb::object item = ItemType(field);
          for (const auto& d : v) {
            const auto name = reg::RegisterName(d.address);
            list.append(item(name ? std::string(*name) : HexAddress(d.address), int{d.expected},
                             int{d.actual}));
          }
          return list;
        } else {
          return pb::cast(v);
        }
      },
      value);
}

// Row `row` of Actions() with its arguments' values in their order.
pb::object RunRow(Board& board, std::size_t row, const pb::tuple& given) {
  const Action& action = *Actions()[row];
  Invocation invocation{&action, {}, {}};
  invocation.args.reserve(action.arguments.size());
  for (std::size_t i = 0; i < action.arguments.size(); ++i) {
    invocation.args.push_back(FromPython(action, action.arguments[i], given[i]));
  }
  for (std::size_t i = 0; i < action.arguments.size(); ++i) {
    if (action.arguments[i].kind != ArgKind::FileToWrite) continue;
    const std::string& path = std::get<FileValue>(invocation.args[i]).path;
    if (const auto owner = Board::OutputInUse(path)) {
      throw std::invalid_argument(PythonName(action.name) + "(): " + path + " is in use by " +
                                  *owner);
    }
    // Standard output: what Python printed before comes first.
    if (path == "-") pb::module_::import("sys").attr("stdout").attr("flush")();
  }
  // Ctrl-C is seen between two steps of a long action (the interpreter is
  // asked with its lock taken back briefly), and stops it as the window's
  // Cancel does; KeyboardInterrupt follows once the action has ended.
  std::optional<pb::error_already_set> interrupted;
  const auto step = [&](int) {
    pb::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return true;
    interrupted.emplace();
    return false;
  };
  if (ReadsFile(action)) {
    pb::gil_scoped_release release;
    ChainParser files;
    if (const Failure refused = files.Prepare(invocation); refused.Failed()) {
      ThrowFileFailure(refused);
    }
  }
  ActionValues values;
  {
    values = WithConnectionLog(board, [&] {
      pb::gil_scoped_release release;
      return board.Run(invocation, step);
    });
  }
  if (interrupted) throw *interrupted;
  if (values.outcome == Outcome::Stopped) throw PortFault(values.message);
  if (values.outcome == Outcome::NothingRead) return pb::none();
  pb::list returned;
  for (std::size_t i = 0; i < values.values.size() && i < action.results.size(); ++i) {
    const unsigned shown = action.results[i].shown;
    if (shown & kShownWarning) {
      for (const auto& note : std::get<std::vector<std::string>>(values.values[i])) {
        Log(LogLevel::Warning, note);
        pb::module_::import("warnings").attr("warn")(note);
      }
    }
    if (shown & kShownPython) returned.append(ToPython(action.results[i], values.values[i]));
  }
  if (returned.empty()) return pb::none();
  if (returned.size() == 1) return returned[0];
  return pb::tuple(returned);
}

const char* PythonType(ValueKind kind) {
  switch (kind) {
    case ValueKind::Number: return "int";
    case ValueKind::Flag: return "bool";
    case ValueKind::Field: return "str";
    case ValueKind::RegisterDump: return "dict";
    case ValueKind::SmemDifferences:
    case ValueKind::RegisterDifferences:
    case ValueKind::Notes: return "list";
  }
  return "object";
}

std::string Returns(const Action& action) {
  std::vector<std::string> types;
  for (const auto& field : action.results) {
    if (field.shown & kShownPython) types.emplace_back(PythonType(field.kind));
  }
  if (types.empty()) return {};
  std::string text = types.size() == 1 ? types[0] : "(";
  for (std::size_t i = 0; types.size() > 1 && i < types.size(); ++i)
    text += (i ? ", " : "") + types[i];
  if (types.size() > 1) text += ")";
  return " -> " + text + (action.may_find_nothing ? " | None" : "");
}

// The return type as a type checker reads it: "tuple[str, bool]",
// "list[SmemDifference]", "int | None".
std::string Annotation(const Action& action) {
  std::vector<std::string> types;
  for (const auto& field : action.results) {
    if (!(field.shown & kShownPython)) continue;
    if (!field.item.empty()) {
      types.push_back("list[" + std::string(field.item) + "]");
    } else if (field.kind == ValueKind::RegisterDump) {
      types.emplace_back("dict[int, int]");
    } else if (field.kind == ValueKind::Notes) {
      types.emplace_back("list[str]");
    } else {
      types.emplace_back(PythonType(field.kind));
    }
  }
  if (types.empty()) return "None";
  std::string text = types[0];
  if (types.size() > 1) {
    text = "tuple[";
    for (std::size_t i = 0; i < types.size(); ++i) text += (i ? ", " : "") + types[i];
    text += "]";
  }
  return text + (action.may_find_nothing ? " | None" : "");
}

// The parameters as Python writes them, and the dict that hands them on.
struct Parameters {
  std::string signature, passed;
};

Parameters ParametersOf(const Action& action) {
  std::vector<std::string> positional, keyword, passed;
  for (const auto& argument : action.arguments) {
    if (argument.kind == ArgKind::Flags) {
      for (const auto choice : argument.choices) keyword.push_back(PythonName(choice));
    } else if (argument.python == PythonForm::KeywordKept) {
      keyword.push_back(std::string(argument.keyword));
    } else {
      positional.push_back(std::string(argument.keyword) +
                           (argument.python == PythonForm::DefaultOff ? "=False" : ""));
    }
  }
  Parameters p;
  for (const auto& parameter : positional) p.signature += ", " + parameter;
  if (!keyword.empty()) p.signature += ", *";
  for (const auto& parameter : keyword) p.signature += ", " + parameter + "=None";
  // The values in the order of the row's arguments; a flag set as a tuple.
  for (const auto& argument : action.arguments) {
    if (argument.kind != ArgKind::Flags) {
      p.passed += std::string(argument.keyword) + ", ";
      continue;
    }
    p.passed += "(";
    for (const auto choice : argument.choices) p.passed += PythonName(choice) + ", ";
    p.passed += "), ";
  }
  return p;
}

std::string ArgumentDoc(const Argument& argument) {
  std::string text;
  switch (argument.kind) {
    case ArgKind::Hex: text = HexAddress(argument.low) + ".." + HexAddress(argument.high); break;
    case ArgKind::Decimal:
      text = std::to_string(argument.low) + ".." + std::to_string(argument.high);
      break;
    case ArgKind::OnOff:
      text = argument.python == PythonForm::KeywordKept  ? "True sets, False clears, None keeps"
             : argument.python == PythonForm::DefaultOff ? "True or False (default)"
                                                         : "True or False";
      break;
    case ArgKind::Choice:
      for (std::size_t i = 0; i < argument.choices.size(); ++i) {
        text += (i ? ", " : "") + std::string("'") + std::string(argument.choices[i]) + "'";
      }
      break;
    case ArgKind::Flags:
      text = "one keyword a flag: True sets, False clears, None (left out) keeps";
      break;
    case ArgKind::FileToRead:
      text =
          "a path (str, bytes or os.PathLike; \"-\" standard input), read and checked whole before "
          "anything is sent";
      break;
    case ArgKind::FileToWrite: text = "a path (\"-\" standard output), replaced whole"; break;
  }
  const std::string name =
      argument.kind == ArgKind::Flags ? "flags" : std::string(argument.keyword);
  return name + ": " + std::string(argument.help) + "; " + text + ".";
}

// The row's help with its arguments called by their Python names (ADDR is
// `address` here).
std::string InPythonWords(const Action& action, std::string text) {
  for (const auto& argument : action.arguments) {
    const std::string usage(argument.usage),
        keyword = argument.kind == ArgKind::Flags ? "the flags" : std::string(argument.keyword);
    for (std::size_t at = text.find(usage); at != std::string::npos;
         at = text.find(usage, at + keyword.size())) {
      const bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
      const std::size_t end = at + usage.size();
      const bool ends = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
      if (starts && ends) text.replace(at, usage.size(), keyword);
    }
  }
  return text;
}

std::string Docstring(const Action& action, const Parameters& p) {
  const std::string method = PythonName(action.name);
  std::string doc = method + "(" + (p.signature.empty() ? "" : p.signature.substr(2)) + ")" +
                    Returns(action) + "\n\n" +
                    Wrapped(InPythonWords(action, std::string(action.help)));
  std::string details;
  for (const auto& argument : action.arguments)
    details += Wrapped(ArgumentDoc(argument), 78, "    ");
  for (const auto& field : action.results) {
    if (field.shown & kShownPython) {
      details += Wrapped("Returns " + std::string(field.key) + ": " + std::string(field.help) + ".",
                         78, "    ");
    }
    if (field.shown & kShownWarning)
      details += Wrapped("Warns: " + std::string(field.help) + ".", 78, "    ");
  }
  if (!details.empty()) doc += "\n" + details;
  return doc + "\nThe same as: qv4183ctl " + Usage(action) + "\n";
}

const char* KindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::Hex: return "hex";
    case ArgKind::Decimal: return "decimal";
    case ArgKind::OnOff: return "on-off";
    case ArgKind::Choice: return "choice";
    case ArgKind::Flags: return "flags";
    case ArgKind::FileToRead: return "file-to-read";
    case ArgKind::FileToWrite: return "file-to-write";
  }
  return "";
}

const char* PythonFormName(PythonForm form) {
  switch (form) {
    case PythonForm::Positional: return "positional";
    case PythonForm::DefaultOff: return "default-off";
    case PythonForm::KeywordKept: return "keyword-kept";
  }
  return "";
}

pb::dict Describe(const Action& action) {
  pb::list arguments;
  for (const auto& argument : action.arguments) {
    pb::list choices;
    for (const auto choice : argument.choices) choices.append(std::string(choice));
    pb::dict a;
    a["usage"] = std::string(argument.usage);
    a["keyword"] = std::string(argument.keyword);
    a["kind"] = KindName(argument.kind);
    a["low"] = argument.low;
    a["high"] = argument.high;
    a["choices"] = pb::tuple(choices);
    a["file"] = argument.file == FileKind::Smem            ? "smem"
                : argument.file == FileKind::Configuration ? "configuration"
                                                           : "";
    a["python"] = PythonFormName(argument.python);
    arguments.append(a);
  }
  pb::dict row;
  row["name"] = std::string(action.name);
  row["method"] = PythonName(action.name);
  row["help"] = std::string(action.help);
  row["changes_chip"] = action.changes_chip;
  row["arguments"] = pb::tuple(arguments);
  row["returns"] = Annotation(action);
  return row;
}

std::vector<std::string> ItemFields(const ResultField& field) {
  if (field.kind == ValueKind::SmemDifferences) return {"location", "file", "chip"};
  return {"register", std::string(field.words[0]), std::string(field.words[1])};
}

// The named tuples of the rows' list items, each made once.
void BindItemTypes(pb::module_& module) {
  const pb::object namedtuple = pb::module_::import("collections").attr("namedtuple");
  for (const Action* action : Actions()) {
    for (const auto& field : action->results) {
      const std::string name(field.item);
      if (name.empty() || pb::hasattr(module, name.c_str())) continue;
      pb::list fields;
      for (const auto& f : ItemFields(field)) fields.append(f);
      pb::object type = namedtuple(name, fields, pb::arg("module") = module.attr("__name__"));
      type.attr("__doc__") = name + "(" + ItemFields(field)[0] + ", " + ItemFields(field)[1] +
                             ", " + ItemFields(field)[2] + "): one of " + std::string(field.help) +
                             ".";
      module.attr(name.c_str()) = type;
    }
  }
}

}  // namespace

void BindActions(pb::module_& module, pb::class_<Board>& board) {
  BindItemTypes(module);
  module.def("_run", &RunRow, "Runs a catalogue row on a board (the methods of Board call it).");
  pb::dict scope;
  scope["_run"] = module.attr("_run");
  pb::list rows;
  for (std::size_t row = 0; row < Actions().size(); ++row) {
    const Action* action = Actions()[row];
    const std::string method = PythonName(action->name);
    const Parameters p = ParametersOf(*action);
    // The source is made from the catalogue's own names, never from input.
    const std::string source = "def " + method + "(self" + p.signature +
                               "):\n    return _run(self, " + std::to_string(row) + ", (" +
                               p.passed + "))\n";
    pb::exec(source, scope);
    pb::object function = scope[method.c_str()];
    function.attr("__doc__") = Docstring(*action, p);
    function.attr("__qualname__") = "Board." + method;
    function.attr("__module__") = module.attr("__name__");
    pb::setattr(board, method.c_str(), function);
    rows.append(Describe(*action));
  }
  module.attr("ACTIONS") = pb::tuple(rows);
}

}  // namespace qv::py
