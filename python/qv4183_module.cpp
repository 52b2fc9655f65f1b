// The qv4183 Python module: a QV4183 evaluation board (or the simulated
// chip) from lab scripts, on the same device functions as the panel and
// qv4183ctl.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/action_methods.h"
#include "python/board.h"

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

Errors: ValueError for an argument out of range or of the wrong kind
(checked before anything is sent), OSError when the port cannot be used or a
file cannot be opened, qv4183.PortFault for a fault the port met while a call
ran, qv4183.FileContentError (a ValueError) for an SMEM or configuration file
that does not parse, naming the file and line; nothing is sent then.
)";

constexpr const char* kBoardDoc = R"(One evaluation board on one port, or the simulated chip.

Board(simulate=False, port="LPT1", device=None, trace=None, vcd=None, delay=32767,
      ftdi=None, ftdi_pins=None)

simulate: a simulated QV4183 on LPT1 (LPT2 is an empty port).
port:     "LPT1" (0x378) or "LPT2" (0x278).
device:   a ppdev device serving LPT1 instead of the /proc lookup.
trace:    a file for every port operation; vcd: a waveform file.
delay:    busy-wait passes after each port write, 1..32767.
ftdi:     an FT232H/FT2232H adapter instead of a parallel port: "" for the
          first one found, or a libftdi description ("i:0x0403:0x6014").
ftdi_pins: its pins, "sclk=0,mosi=1,miso=2,cs=3" unless given.

The port is opened as the programs open it, with the same messages; close()
or the end of a with-block lets it go. Two boards in one process each reach
only their own port or simulated chip.

One board serves one thread at a time: a second thread's call waits until
the first has returned. Other Python threads run while a call waits on the
port.
)";

}  // namespace

PYBIND11_MODULE(qv4183, m) {
  m.doc() = kModuleDoc;
  py::register_exception<qv::py::PortFault>(m, "PortFault", PyExc_RuntimeError).doc() =
      "A fault the port met while a call ran (the device may have gone away).";
  py::register_exception<qv::py::ContentError>(m, "FileContentError", PyExc_ValueError).doc() =
      "An SMEM or configuration file that does not parse; nothing was sent.";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qv::py::SystemError& e) {
      py::object error = py::module_::import("builtins").attr("OSError");
      if (e.error_number) {
        PyErr_SetObject(error.ptr(), py::make_tuple(e.error_number, e.what()).ptr());
      } else {
        PyErr_SetString(error.ptr(), e.what());
      }
    }
  });

  py::class_<Board> board(m, "Board", kBoardDoc);
  board
      .def(py::init([](bool simulate, std::string port, std::optional<std::string> device,
                       std::optional<std::string> trace, std::optional<std::string> vcd, int delay,
                       std::optional<std::string> ftdi, std::optional<std::string> ftdi_pins) {
             qv::py::BoardOptions options{simulate, std::move(port), device, trace, vcd, delay, ftdi, ftdi_pins};
             py::gil_scoped_release release;
             return std::make_unique<Board>(options);
           }),
           py::kw_only(), py::arg("simulate") = false, py::arg("port") = "LPT1", py::arg("device") = py::none(),
           py::arg("trace") = py::none(), py::arg("vcd") = py::none(), py::arg("delay") = qv::SPIDelay,
           py::arg("ftdi") = py::none(), py::arg("ftdi_pins") = py::none())
      .def("__enter__", [](Board& b) -> Board& { return b; }, py::return_value_policy::reference)
      .def("__exit__", [](Board& b, py::args) { b.close(); })
      .def("close", &Board::close, py::call_guard<py::gil_scoped_release>(), "Lets go of the port (or the simulated chip); later calls raise.")
      .def_property_readonly("closed", &Board::closed, "True once close() was called.")
      .def("__repr__", [](const Board& b) { return "<qv4183.Board " + b.describe() + ">"; });
  qv::py::BindActions(m, board);
}
