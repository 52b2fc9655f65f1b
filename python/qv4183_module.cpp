// The qv4183 Python module: a QV4183 evaluation board (or the simulated
// chip) from lab scripts, on the same device functions as the panel and
// qv4183ctl.

#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/action_methods.h"
#include "python/baseline_timing.h"
#include "python/board.h"
#include "python/board_options.h"
#include "python/python_errors.h"
#include "python/python_log.h"
#include "python/register_rows.h"
#include "session/backend_table.h"

namespace py = pybind11;

namespace {

using qv::py::Board;

constexpr const char* kModuleDoc = R"(Drive a QV4183 DAC evaluation board from Python.

The board's SPI lines are bit-banged through a PC parallel port (Linux ppdev),
or a simulated QV4183 stands in for it. Each method does what the qv4183ctl
command of the same name does (with '-' written '_'), sends exactly the same
port operations, and shows in the trace and waveform files alike.

    import qv4183
    with qv4183.Board(simulate=True) as board:
        board.reg_write(0x1F, 0xA5)
        assert board.reg_read(0x1F) == 0xA5
        print(board.calstat())        # ('Factory-CAL', True)

Errors: every error of the module is a qv4183.Error, and also the built-in
a Python program expects: qv4183.ArgumentError (a ValueError) for an
argument out of range (an int of any size), an empty path or one holding a
NUL, all checked before anything is sent; TypeError for one of the wrong
type (flags take True or False only; paths are str, bytes or os.PathLike);
qv4183.PortError when the port cannot be used and qv4183.FileError when a
file cannot be opened (both OSError, and its subclass by errno:
FileNotFoundError, PermissionError, ...); qv4183.FileContentError (a
ValueError) for an SMEM or configuration file that does not parse, naming
the file and line, nothing sent then; qv4183.PortFault (a RuntimeError) for
a fault the port met while a call ran; qv4183.RemoteError (a
ConnectionError) for a board server; qv4183.BoardClosed (a RuntimeError)
for a call after close(). KeyboardInterrupt when Ctrl-C stops a long call
(an SMEM save, load or comparison) between two locations, a saved file left
as it was.

Logging: the logger "qv4183" tells each connection to a board server and
each one made again (INFO), a connection lost (WARNING), and each line a
configuration load left out (WARNING, also given as a UserWarning).
)";

// Not shown to Python as it stands: WithBackendKeywords puts the backend keywords in place of
// BACKEND and their help in place of the BACKEND_HELP line. The other defaults are written out by
// hand here, while InitSource builds the real signature, so a change to one needs the other.
constexpr const char* kBoardDoc = R"(One evaluation board on one port, or the simulated chip.

Board(port="LPT1", trace=None, vcd=None, delay=32767, BACKEND, remote=None,
      secret_file=None, timeout=None)

port:     "LPT1" (0x378) or "LPT2" (0x278).
trace:    a file for every port operation; vcd: a waveform file (paths:
          str, bytes or os.PathLike; no two open boards may share one).
delay:    busy-wait passes after each port write, 1..32767.
BACKEND_HELP
Every argument is a keyword; the backend's are those of the programs'
options of the same name (--simulate, --device, ...).
remote:   a qv4183-server, "HOST[:PORT]", "[IPV6][:PORT]", "::1",
          "tcp://HOST:PORT", VISA's "TCPIP::HOST::PORT::SOCKET" or, on its
          VXI-11 door (--vxi11), "TCPIP::HOST[::inst0]::INSTR": every
          call runs on its board (port 5025 unless given), with the same results and exceptions;
          trace and vcd show the wire as the server drove it. It excludes
          the backend keywords, delay and port: the server chooses those.
          qv4183.RemoteError (a ConnectionError) when the server cannot be
          reached, the connection is lost, or the server refuses a call; the
          next call connects again, and no call is sent twice.
secret_file: for a server that asks for its secret: a file only you may read.
timeout:  seconds to wait for the server (default 10); a call on many memory
          locations waits that long for every 16 of them. When a call's
          answer does not come, or the connection drops after it was sent,
          RemoteError says it may have run; nothing of it runs later.

The port is opened as the programs open it, with the same messages; close()
or the end of a with-block lets it go. Two boards in one process each reach
only their own port or simulated chip.

One board serves one thread at a time: a second thread's call waits until
the first has returned. Other Python threads run while a call waits on the
port.
)";

constexpr const char* kCheckDoc = R"(Checks the board as qv4183ctl check does.

Reads every register: all bits 1 means nothing drives the data line (no
board, no power, cable, wrong port), all 0 a line held low; otherwise writes
0xA5 and 0x5A to RegMemData, reads them back and restores it. Also says
what the port layer looks like (the device, its permissions, the printer
driver). Returns BoardCheck(verdict, status, port, findings): verdict
"answers", "no-board" or "port-error", status qv4183ctl check's exit status
for it (0, 3, 1), the port's description, and one paragraph a finding, each
with its fix.)";

constexpr const char* kCheckFunctionDoc =
    R"(Opens a board with Board()'s keywords, checks it and closes it.

check(**keywords) -> BoardCheck, as Board(**keywords).check(), except that
a port that cannot be opened is a finding (verdict "port-error") rather than
an OSError: the check then says why.)";

// The check's verdict as qv4183ctl names it (--json), with its exit status.
pybind11::object CheckResult(const qv::CheckReport& report, const std::string& port) {
  // The verdict string below is derived from this status, so the two cannot disagree: Answers
  // gives 0 and "answers", NoBoard 3 and "no-board", any other verdict 1 and "port-error".
  const int status = report.verdict == qv::CheckReport::Verdict::Answers   ? 0
                     : report.verdict == qv::CheckReport::Verdict::NoBoard ? 3
                                                                           : 1;
  const char* verdict = status == 0 ? "answers" : status == 3 ? "no-board" : "port-error";
  // BoardCheck is looked up in the module at each call, with the fields in the order in which the
  // module's init lists them. This builds Python objects, so callers must hold the interpreter's
  // lock again by now.
  return pybind11::module_::import("qv4183").attr("BoardCheck")(verdict, status, port,
                                                                report.findings);
}

}  // namespace

PYBIND11_MODULE(qv4183, m) {
  m.doc() = kModuleDoc;
  m.attr("__version__") = QV_VERSION;
  // Comes first, so that the exception classes and the translator exist before anything can
  // construct a board.
  qv::py::BindErrors(m);

  // Typed fields, so the stubs can say what each holds.
  const py::object typing = py::module_::import("typing");
  const py::object builtins = py::module_::import("builtins");
  py::list check_fields;
  for (const auto& [field, type] :
       {std::pair{"verdict", "str"}, std::pair{"status", "int"}, std::pair{"port", "str"}}) {
    check_fields.append(py::make_tuple(field, builtins.attr(type)));
  }
  // Added apart from the loop because List[str] is a subscripted typing object, not a name to
  // fetch from builtins. It must stay last, as CheckResult passes the findings fourth.
  check_fields.append(py::make_tuple("findings", typing.attr("List")[builtins.attr("str")]));
  py::object board_check = typing.attr("NamedTuple")("BoardCheck", check_fields);
  // NamedTuple takes the module name from the Python code that calls it, and here C++ calls it.
  // pickle needs the right name to find the class again.
  board_check.attr("__module__") = "qv4183";
  board_check.attr("__doc__") =
      "What a board check found: verdict, qv4183ctl check's exit status, port, findings.";
  m.attr("BoardCheck") = board_check;

  // The backend rows' options, for tools (the stubs) that type Board()'s keywords.
  py::list backend_options;
  for (const auto& kind : qv::BackendKinds()) {
    for (const auto& option : kind.options) {
      // Indexed by the numeric value of OptionKind, so the names must follow the order of its
      // enumerators; a new enumerator without a name here would read past the array.
      const char* kinds[] = {"switch", "text", "path", "integer"};
      py::dict row;
      row["backend"] = std::string(kind.name);
      row["keyword"] = std::string(option.keyword);
      row["flag"] = std::string(option.flag);
      row["kind"] = kinds[static_cast<int>(option.kind)];
      // Only integer options have a "range" key, so a reader of the rows must look at "kind" first
      // or allow for its absence.
      if (option.kind == qv::OptionKind::Integer)
        row["range"] = py::make_tuple(option.low, option.high);
      // An empty fallback shows as None. Any other is given as text, even for an integer option.
      row["default"] = option.fallback.empty() ? py::object(py::none())
                                               : py::object(py::str(std::string(option.fallback)));
      row["help"] = std::string(option.help);
      backend_options.append(row);
    }
  }
  // The tuple fixes which rows there are, but each row is still an ordinary dict.
  m.attr("BACKEND_OPTIONS") = py::tuple(backend_options);

  // Static, so that the text behind c_str() lasts as long as the process; the same string later
  // becomes the docstring of __init__.
  static const std::string board_doc = qv::py::WithBackendKeywords(kBoardDoc);
  py::class_<Board> board(m, "Board", board_doc.c_str());
  board
      .def(py::init([](const py::kwargs& keywords) {
        // Read while the interpreter's lock is held, because it handles Python objects. Through
        // the generated __init__ this receives every keyword: Board(simulate=True) arrives with
        // port='LPT1', trace=None and the rest as well.
        const qv::py::BoardOptions options = qv::py::BoardOptionsFrom(keywords);
        std::unique_ptr<Board> made;
        {
          // Opening a port or reaching a server may take long, so other Python threads run
          // meanwhile. The inner block ends the release before Log calls into Python; if the
          // constructor throws, unwinding takes the lock back before the exception is translated.
          py::gil_scoped_release release;
          made = std::make_unique<Board>(options);
        }
        // Server() is empty for a board on this machine, which therefore logs nothing.
        if (!made->Server().empty())
          qv::py::Log(qv::py::LogLevel::Info, "connected to the board server " + made->Server() +
                                                  " (" + made->describe() + ")");
        return made;
      }))
      .def(
          "__enter__", [](Board& b) -> Board& { return b; }, py::return_value_policy::reference)
      .def("__exit__", [](Board& b, py::args) { b.close(); })
      .def("close", &Board::close, py::call_guard<py::gil_scoped_release>(),
           "Lets go of the port (or the simulated chip); later calls raise.")
      .def(
          "query",
          [](Board& b, const std::string& message) {
            // WithConnectionLog itself runs with the lock held, since it may write to Python's
            // logging; only the call inside gives it up. Moving the release outside would let Log
            // touch Python objects without the lock.
            return qv::py::WithConnectionLog(b, [&] {
              // Ends with the lambda, on return or on a throw, so the lock is back before the
              // result or the failure is logged.
              py::gil_scoped_release release;
              return b.Raw(message);
            });
          },
          py::arg("message"),
          R"(query(message) -> str

On a server's board: sends one SCPI program message of your own (a command
the methods do not wrap, "*IDN?", "REG:VAL? 31") and returns its response
message without the newline ("" when no query answered). The port
operations it made show in trace and vcd. qv4183.ServerError (a
RemoteError) when the server's error queue holds an error afterwards,
with every (code, text) in its errors; qv4183.ArgumentError on a board of
this machine, or for an empty message or one of several lines.)")
      .def(
          "write",
          [](Board& b, const std::string& message) {
            // This lambda returns nothing, so WithConnectionLog takes its void branch and the
            // answer from Raw() is dropped.
            qv::py::WithConnectionLog(b, [&] {
              py::gil_scoped_release release;
              b.Raw(message);
            });
          },
          py::arg("message"),
          R"(write(message) -> None

As query(), for a message that answers nothing; an answer it gives is
dropped. qv4183.ServerError for what the server's error queue holds then.)")
      .def_property_readonly("closed", &Board::closed, "True once close() was called.")
      .def("__repr__",
           [](py::handle self) {
             // A Board whose __init__ raised is still in that frame's locals, and a
             // traceback prints it: it holds no board to describe.
             auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
             // The holder is set only after a Board has been made and handed to Python, so the
             // cast further down is reached only with a constructed object. A closed board still
             // counts as constructed and is described as usual.
             if (!instance->get_value_and_holder().holder_constructed())
               return std::string("<qv4183.Board, not opened>");
             return "<qv4183.Board " + self.cast<const Board&>().describe() + ">";
           })
      .def(
          "check",
          [](Board& b) {
            // Declared outside the block so that the report outlives the release; CheckResult then
            // runs with the lock held.
            qv::CheckReport report;
            {
              py::gil_scoped_release release;
              report = b.Check();
            }
            return CheckResult(report, b.describe());
          },
          kCheckDoc);
  m.def(
      "check",
      [](const py::kwargs& keywords) {
        // Unlike Board(), this gets just the keywords the caller wrote, not the defaults of the
        // generated __init__. What is left out keeps the initial value in BoardOptions, so those
        // values and the defaults in InitSource have to agree.
        const qv::py::BoardOptions options = qv::py::BoardOptionsFrom(keywords);
        qv::CheckReport report;
        std::string port;
        {
          py::gil_scoped_release release;
          // Board() leaves the second argument at its default; passing false is what lets a port
          // that cannot be opened reach Check() and become a finding, as the docstring says.
          Board b(options, false);
          report = b.Check();
          // Taken before close(), and kept in the outer variable because the board is destroyed at
          // the end of this block.
          port = b.describe();
          b.close();
        }
        return CheckResult(report, port);
      },
      kCheckFunctionDoc);
  // Board.__init__ in Python, with its keywords named, over the one above.
  py::dict scope;
  // The C++ constructor must be fetched before the setattr below replaces it; fetched afterwards,
  // _init would be the Python function and call itself without end.
  scope["_init"] = board.attr("__init__");
  // `scope` becomes the globals of the new function, which looks up _init there at each call, so
  // the dictionary lives on with the function after this init returns.
  py::exec(qv::py::InitSource(), scope);
  py::object init = scope["__init__"];
  // A function made by exec from a bare def is called "__init__" and knows no module; these names
  // make help() and introspection show it as a method of Board.
  init.attr("__qualname__") = "Board.__init__";
  init.attr("__module__") = m.attr("__name__");
  init.attr("__doc__") = board_doc;
  // From here on Board(...) runs the Python function, which hands every keyword to the C++
  // constructor. That call cannot be left out: pybind11 raises a TypeError for an object whose
  // __init__ did not construct its C++ part.
  py::setattr(board, "__init__", init);
  // Takes the class object as well as the module, so it can only come after Board has been
  // defined.
  qv::py::BindActions(m, board);
  qv::py::BindRegisters(m);
  qv::py::BindBaselineTiming(m);
}
