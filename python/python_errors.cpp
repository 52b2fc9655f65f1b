/*
 * Defines the module's exception classes and raises them in place of the board's C++ exceptions.
 * BindErrors runs the Python source in kClasses, keeps the classes in the global `classes` and
 * registers a translator that picks one by the C++ type caught. Errors with an errno pass through
 * _os_error, so that one object is caught both as PortError and as FileNotFoundError, for example.
 * The translator and RaiseOs read `classes`, so it must be filled before they run. InPythonTerms
 * stands apart: it only rewrites message text.
 */
#include "python/python_errors.h"

#include <pybind11/eval.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

#include "python/board.h"
#include "session/backend_table.h"

namespace pb = pybind11;

namespace qv::py {
namespace {

// The classes are written in Python, where a class may have two bases.
constexpr const char* kClasses = R"(
class Error(Exception):
    """The base of every error of the qv4183 module: except qv4183.Error
    catches them all, and nothing else."""

class PortError(Error, OSError):
    """The port cannot be used (missing, busy, not allowed); errno and, where
    Python has one, its OSError subclass (FileNotFoundError, ...) as open()
    gives them."""

class FileError(Error, OSError):
    """A file cannot be opened, read or written; errno and its OSError
    subclass as open() gives them. Nothing was sent."""

class FileContentError(Error, ValueError):
    """An SMEM or configuration file that does not parse; nothing was sent."""

class ArgumentError(Error, ValueError):
    """An argument the module refuses (out of range, two boards on one
    file, keywords that exclude each other); nothing was sent."""

class PortFault(Error, RuntimeError):
    """A fault the port met while a call ran (the device may have gone away)."""

class BoardClosed(Error, RuntimeError):
    """A call on a board after its close()."""

class RemoteError(Error, ConnectionError):
    """The board server could not be reached, lost the connection, or refused
    the call (the lock of another client); the next call connects again."""

class ServerError(RemoteError):
    """The board server's error queue after a raw query() or write(): code
    and text of each error, the first in the message."""

    def __init__(self, message, errors=()):
        super().__init__(message)
        self.errors = tuple(errors)

# OSError(errno, text) is the subclass for its errno; ours are that
# subclass too, made once for each.
_os_classes = {}

def _os_error(base, number, text):
    builtin = type(OSError(number, text))
    if builtin is OSError:
        return base(number, text)
    key = (base, builtin)
    if key not in _os_classes:
        _os_classes[key] = type(base.__name__, (base, builtin), {"__module__": __name__, "__doc__": base.__doc__})
    return _os_classes[key](number, text)
)";

// BindErrors fills this by position and all members have one type, so a change of order here must
// be made there too; the compiler would not notice a swap.
struct Classes {
  pb::object port_error, file_error, content, argument, fault, closed, remote, server, os_error;
};

// A plain pointer that is not deleted, so no destructor drops Python references at process exit,
// when the interpreter may already be gone.
Classes* classes = nullptr;  // the module is never unloaded

void Raise(const pb::object& type, const std::string& message) {
  PyErr_SetString(type.ptr(), message.c_str());
}

void RaiseOs(const pb::object& base, int number, const std::string& message) {
  // Without an error number there is no subclass to choose: the base is raised with the message
  // alone and its errno stays None.
  if (number == 0) return Raise(base, message);
  // On Linux, number 2 with PortError gives a class still named PortError that derives from
  // PortError and FileNotFoundError. _os_error caches it by base and built-in, so later errors of
  // that pair share one class.
  const pb::object error = classes->os_error(base, number, message);
  // The type is taken from the instance, since it may be the combined subclass rather than `base`.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

}  // namespace

std::string InPythonTerms(std::string message) {
  // A word ending in "=" may take a value from the message; one that ends otherwise, such as
  // port="LPT1" or a switch's "=True", is complete and leaves what follows as it is.
  std::vector<std::pair<std::string, std::string>> words = {{"--trace", "trace="},
                                                            {"--vcd", "vcd="},
                                                            {"--delay", "delay="},
                                                            {"--remote", "remote="},
                                                            {"--secret-file", "secret_file="},
                                                            {"--timeout", "timeout="},
                                                            {"--lpt1", "port=\"LPT1\""},
                                                            {"--lpt2", "port=\"LPT2\""}};
  for (const auto& kind : BackendKinds()) {
    for (const auto& option : kind.options) {
      words.emplace_back(
          std::string(option.flag),
          std::string(option.keyword) + "=" +
              (option.value == OptionValue::None ? std::string("True") : std::string()));
    }
  }
  // "--device /dev/parportN" and "--ftdi=s:SERIAL" are device="/dev/parportN"
  // and ftdi="s:SERIAL"; the longest flag first, so --ftdi-pins stays whole.
  std::sort(words.begin(), words.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string out;
  // `at` only moves forward, past a whole match or by one character, so text already replaced is
  // not scanned again.
  for (std::size_t at = 0; at < message.size();) {
    bool replaced = false;
    for (const auto& [flag, keyword] : words) {
      if (message.compare(at, flag.size(), flag) != 0) continue;
      std::size_t end = at + flag.size();
      if (end < message.size() &&
          (std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '-')) {
        continue;  // a longer option
      }
      out += keyword;
      // Its value, when one follows (--ftdi=DESC, --device /dev/...): quoted
      // as Python writes a str.
      if (keyword.back() == '=' && end + 1 < message.size() &&
          (message[end] == '=' || (message[end] == ' ' && message[end + 1] == '/'))) {
        // The value runs to a space, comma, closing parenthesis or a full stop that ends a
        // sentence. "use --device /dev/parport0." becomes "use device="/dev/parport0"." with the
        // stop outside the quotes, while a dot inside a file name stays in the value. After a
        // space only a "/" starts a value, so ordinary words behind a flag are not quoted.
        std::size_t value_end = end + 1;
        while (value_end < message.size() && message[value_end] != ' ' &&
               message[value_end] != ',' && message[value_end] != ')' &&
               !(message[value_end] == '.' &&
                 (value_end + 1 == message.size() || message[value_end + 1] == ' ')))
          ++value_end;
        out += "\"" + message.substr(end + 1, value_end - end - 1) + "\"";
        end = value_end;
      }
      at = end;
      replaced = true;
      break;
    }
    if (!replaced) out += message[at++];
  }
  return out;
}

void BindErrors(pb::module_& module) {
  pb::dict scope = module.attr("__dict__");
  // Running in the module's own dictionary makes the classes attributes of the module and gives
  // them its __name__; _os_error later finds its cache and __name__ there as well.
  pb::exec(kClasses, scope);
  classes = new Classes{scope["PortError"],     scope["FileError"],   scope["FileContentError"],
                        scope["ArgumentError"], scope["PortFault"],   scope["BoardClosed"],
                        scope["RemoteError"],   scope["ServerError"], scope["_os_error"]};
  module.attr("_os_classes") = scope["_os_classes"];
  // An exception that matches no clause leaves the lambda again, and pybind11 offers it to its
  // other translators; pb::type_error becomes TypeError that way. The first matching clause wins,
  // so a derived type must stand above its base.
  pb::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const SystemError& e) {
      RaiseOs(e.file ? classes->file_error : classes->port_error, e.error_number, e.what());
    } catch (const ServerErrors& e) {
      pb::list errors;
      for (const auto& [code, text] : e.errors) errors.append(pb::make_tuple(code, text));
      // The class is called with both arguments so that its __init__ fills `errors`; Raise would
      // hand over the message only and leave that tuple empty.
      const pb::object error = classes->server(e.what(), errors);
      PyErr_SetObject(classes->server.ptr(), error.ptr());
    } catch (const RemoteFailure& e) {
      Raise(classes->remote, e.what());
    } catch (const PortFault& e) {
      Raise(classes->fault, e.what());
    } catch (const BoardClosedError& e) {
      Raise(classes->closed, e.what());
    } catch (const ContentError& e) {
      Raise(classes->content, e.what());
    } catch (const std::invalid_argument& e) {
      Raise(classes->argument, e.what());
    }
  });
}

}  // namespace qv::py
